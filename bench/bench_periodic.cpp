// CPU of the console while it reads every 100 ms from a simulated gauge
// that runs as a process of its own.
#include "report.h"
#include "spinedit.h"
#include "ui.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QPlainTextEdit>
#include "historychart.h"
#include <QtTest>

#include <sys/resource.h>

namespace {
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    const int seconds = qEnvironmentVariableIsSet("BENCH_QUICK") ? 10 : 60;
    LevelApplication app(argc, argv);
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + "/../src/cli/levelctl", {"simulate"});
    if (!sim.waitForReadyRead(5000))
        return 1;
    const QString port = QString::fromLatin1(sim.readLine()).trimmed();
    SetExtraPortName(port);

    TForm2 form;
    ThelpForm help;
    form.show();
    QTest::qWaitForWindowExposed(&form);
    form.cbbCom->setCurrentIndex(form.cbbCom->findText(port));
    form.btnOpen->click();
    form.chkTmrRead->setChecked(true);
    form.seReadInterval->setText("100");
    form.btnRead->click();
    if (qEnvironmentVariableIsSet("BENCH_HIDDEN"))
        form.hide();
    if (qEnvironmentVariableIsSet("BENCH_NOLOG"))
        form.edtInfo->hide();
    if (qEnvironmentVariableIsSet("BENCH_NOCHART"))
        form.chtLineChart->hide();
    QTest::qWait(2000);
    const int before = form.PointCount;
    const double c0 = CpuSeconds();
    QTest::qWait(seconds * 1000);
    const double cpu = (CpuSeconds() - c0) / seconds * 100.0;
    const int replies = form.PointCount - before;
    Report("console CPU, reading every 100 ms for " + std::to_string(seconds) + " s", "% of a core", cpu, "<= 3",
           cpu <= 3.0, "\"replies\":" + std::to_string(replies));
    form.btnRead->click();
    form.btnOpen->click();
    sim.terminate();
    sim.waitForFinished();
    return 0;
}
