// The console while its gauge is unplugged: CPU while the port is gone,
// and how soon reading goes on once it is back. The gauge is `levelctl
// simulate --link PATH` as a process of its own, killed and started again
// under the same path.
#include "gauge_process.h"
#include "process_usage.h"
#include "report.h"
#include "spinedit.h"
#include "ui.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The console sleeps in exec() until something happens; so does this.
void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Until the console has reopened the port, at most ms; -1 when it has not.
double WaitForReturn(TForm2 &form, int ms)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QObject::connect(form.Comm1, &TComm::PortReopened, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return form.imgOn->isVisible() ? double(t.nsecsElapsed()) / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = qEnvironmentVariableIsSet("BENCH_QUICK");
    const int goneSeconds = quick ? 5 : 20;
    const int returns = quick ? 3 : 10;
    QTemporaryDir dir;
    qputenv("LEVEL_JOURNAL_DIR", dir.path().toLocal8Bit());
    LevelApplication app(argc, argv);
    const QString link = dir.filePath("ttyUSB-gauge");
    const QStringList options{"--link", link, "--replace"};
    QProcess sim;
    if (StartGauge(sim, options).isEmpty())
        return 1;
    SetExtraPortName(link);

    TForm2 form;
    ThelpForm help;
    if (!ShowAndOpen(form, link))
        return 1;
    form.chkTmrRead->setChecked(true);
    form.seReadInterval->setText("100");
    form.btnRead->click();
    RunEventLoop(1000);

    // Gone: the clock, the reading timer's ticks and the look for the port go on.
    sim.kill();
    sim.waitForFinished();
    RunEventLoop(500);
    const int txBefore = form.TxCount;
    const double c0 = CpuSeconds();
    RunEventLoop(goneSeconds * 1000);
    const double cpu = (CpuSeconds() - c0) / goneSeconds * 100.0;
    const int sentWhileGone = form.TxCount - txBefore;

    std::vector<double> delays;
    for (int i = 0; i < returns; ++i) {
        if (StartGauge(sim, options).isEmpty())
            return 1;
        delays.push_back(WaitForReturn(form, 5000));
        RunEventLoop(300);
        sim.kill();
        sim.waitForFinished();
        RunEventLoop(300);
    }
    const bool allBack = std::none_of(delays.begin(), delays.end(), [](double d) { return d < 0; });
    const Stats s = Summarise(delays);
    Report("console CPU while the port is gone, " + std::to_string(goneSeconds) + " s", "% of a core", cpu, "<= 1",
           cpu <= 1.0, "\"sent_while_gone\":" + std::to_string(sentWhileGone));
    Report("reading goes on after the port is back, max of " + std::to_string(returns), "ms", allBack ? s.max : 5000.0,
           "<= 1000", allBack && s.max <= 1000.0, StatsJson(s));
    form.btnRead->click();
    form.btnOpen->click();
    return 0;
}
