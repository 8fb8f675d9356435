// 巡检 of 12 gauges at 115200 baud from the console's 总线 page: how long a
// round takes beside the line's time, and the console's CPU while it reads
// beside its CPU while it reads one gauge every 100 ms on 协议1, in the same
// run. The gauges are `levelctl simulate --ids 1-12` as a process of its own.
#include "frmBus.h"
#include "gauge_process.h"
#include "pairing.h"
#include "process_usage.h"
#include "report.h"
#include "spinedit.h"
#include "ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

namespace {

constexpr int Baud = 115200;
constexpr int Gauges = 12;

// The console sleeps in exec() until something happens; so does this.
void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The port open at the bench's baud rate, the table filled by a scan of the 12 IDs.
bool OpenAndScan(TForm2 &form, const QString &port)
{
    form.cbbCom->setCurrentIndex(form.cbbCom->findText(port));
    form.cbbBaud->setCurrentIndex(form.cbbBaud->findText(QString::number(Baud)));
    form.btnOpen->click();
    TBusPage &page = *form.Bus1;
    form.PageControl1->setCurrentWidget(&page);
    page.seScanFrom->setValue(1);
    page.seScanTo->setValue(Gauges);
    page.btnScan->click();
    while (page.busy())
        RunEventLoop(50);
    return page.table.idsAt(Baud).size() == std::size_t(Gauges);
}

// Rounds of reading for `ms`: the median round, and the CPU meanwhile in %.
std::pair<double, double> Rounds(TForm2 &form, int ms)
{
    TBusPage &page = *form.Bus1;
    std::vector<double> rounds;
    const auto c = QObject::connect(page.watch, &BusWatch::roundDone,
                                    [&](std::size_t, double roundMs) { rounds.push_back(roundMs); });
    page.tabBus->setCurrentWidget(page.tabWatch);
    page.seWatchPeriod->setValue(BusWatch::MinPeriodMs); // a round after the other
    page.btnWatch->click();
    RunEventLoop(2000);
    rounds.clear();
    const double c0 = CpuSeconds();
    RunEventLoop(ms);
    const double cpu = (CpuSeconds() - c0) / (ms / 1000.0) * 100.0;
    page.btnWatch->click();
    QObject::disconnect(c);
    return {Summarise(rounds).median, cpu};
}

void ReportRound(const std::string &gauges, double roundMs, double thinkMs)
{
    const double line = Gauges * (level::EarliestReplyMs(Baud) + thinkMs);
    char target[64], extra[96];
    std::snprintf(target, sizeof target, "<= 1.2 x %.0f", line);
    std::snprintf(extra, sizeof extra, "\"limit\":%.4g,\"ratio\":%.4g", line, roundMs / line);
    Report("巡检 round of 12 gauges at 115200 baud, " + gauges, "ms", roundMs, target, roundMs <= 1.2 * line, extra);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = qEnvironmentVariableIsSet("BENCH_QUICK") ? 10 : 60;
    QTemporaryDir journals; // the journal is on, as in the console
    qputenv("LEVEL_JOURNAL_DIR", journals.path().toLocal8Bit());
    LevelApplication app(argc, argv);
    const QStringList bus{"--ids", "1-12", "--baud", QString::number(Baud)};
    QProcess atOnce, thinking;
    const QString fast = StartGauge(atOnce, bus + QStringList{"--delay-ms", "0"});
    const QString slow = StartGauge(thinking, bus);
    if (fast.isEmpty() || slow.isEmpty())
        return 1;
    SetExtraPortName(fast);
    TForm2 form;
    ThelpForm help;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form) || !OpenAndScan(form, fast))
        return 1;

    // One gauge every 100 ms on 协议1, as bench_periodic reads it.
    form.PageControl1->setCurrentIndex(0);
    form.seID->setValue(1);
    form.chkTmrRead->setChecked(true);
    form.seReadInterval->setText("100");
    form.btnRead->click();
    RunEventLoop(2000);
    double c0 = CpuSeconds();
    RunEventLoop(seconds * 1000);
    const double single = (CpuSeconds() - c0) / seconds * 100.0;
    form.btnRead->click();

    const auto [roundMs, cpu] = Rounds(form, seconds * 1000);
    ReportRound("answering at once", roundMs, 0);
    char target[64], extra[96];
    std::snprintf(target, sizeof target, "<= 1.5 x %.2f", single);
    std::snprintf(extra, sizeof extra, "\"limit\":%.4g,\"ratio\":%.4g", single, cpu / single);
    Report("console CPU during 巡检 of 12 gauges, beside one gauge read every 100 ms", "% of a core", cpu, target,
           cpu <= 1.5 * single, extra);

    // The simulator's gauges think 10 ms: the line's time and that.
    form.btnOpen->click();
    SetExtraPortName(slow);
    form.btn4->click();
    if (!OpenAndScan(form, slow))
        return 1;
    ReportRound("thinking 10 ms", Rounds(form, 10000).first, 10);
    form.btnOpen->click();
    for (QProcess *sim : {&atOnce, &thinking}) {
        sim->terminate();
        sim->waitForFinished();
    }
    return 0;
}
