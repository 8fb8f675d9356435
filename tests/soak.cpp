// A day in minutes: the console reads a simulated gauge through a real
// pseudo-terminal as fast as the line allows for the given minutes, then
// takes a minute of random bytes. scripts/soak. What a run must show
// follows from its length: only a run of FullHistoryMinutes or more is
// long enough to pass one full history, so only such a run must.
#include "gauge_process.h"
#include "historychart.h"
#include "process_usage.h"
#include "rx_lines.h"
#include "spinedit.h"
#include "ui.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

#include <cstdio>

namespace {

double StatusValue(const char *key)
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble();
    return 0;
}
int Threads() { return int(StatusValue("Threads:")); }
int OpenFds() { return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }

// How long the event loop takes to run a queued call: the window answers.
double EventLatencyMs()
{
    QElapsedTimer t;
    t.start();
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    while (!ran)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    return double(t.nsecsElapsed()) / 1e6;
}

// Seven frames per 65 ms read and an upload a second make 96 to 108 points
// a second as measured: 86,400 points and a margin pass in 13.5 to 15.2 minutes.
constexpr double FullHistoryMinutes = 15;

} // namespace

int main(int argc, char **argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : FullHistoryMinutes;
    const bool fullHistoryDue = minutes >= FullHistoryMinutes;
    const int noiseSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    int n = 1;
    LevelApplication app(n, argv);

    // Seven frames per read fill a 112-byte chunk: the most a chunk of 126 takes.
    QProcess sim;
    const QString port = StartGauge(sim, {"--burst", "7", "--delay-ms", "2"});
    if (port.isEmpty())
        qFatal("no simulated gauge");
    TForm2 form;
    ThelpForm help;
    if (!ShowAndOpen(form, port))
        return 1; // nothing painted, nothing to measure
    form.cbb1->setCurrentIndex(2);
    form.seUploadInterval->setText("1"); // and an upload every second
    form.btnSet->click();
    form.chkTmrRead->setChecked(true);
    form.btnRead->click();
    // Faster than the field's 100 ms: a read every 65 ms still leaves the
    // 50 ms pause that ends each chunk, and 86,400 points pass in minutes.
    form.tmrRead->setInterval(65);

    const int threads0 = Threads();
    const int fds0 = OpenFds();
    QElapsedTimer clock;
    clock.start();
    long long points = 0;
    int last = 0, wraps = 0, logClears = 0, lastLines = 0;
    double maxLatency = 0, rssHalf = 0, rssAtWrap = 0;
    bool ruleHeld = true;
    const qint64 planned = qint64(minutes * 60000);
    while (true) {
        QTest::qWait(1000);
        const int now = form.PointCount;
        if (now < last) { // the history started anew
            ++wraps;
            points += (TForm2::MaxHistoryPoints - last) + now;
            ruleHeld = ruleHeld && now < 2000 && form.chtLineChart->pointCount() == now && form.RxCount < 4000;
            if (wraps == 1)
                rssAtWrap = RssMb();
        } else {
            points += now - last;
        }
        last = now;
        const int lines = form.LogLineCount();
        if (lines < lastLines)
            ++logClears;
        lastLines = lines;
        maxLatency = std::max(maxLatency, EventLatencyMs());
        const qint64 t = clock.elapsed();
        if (rssHalf == 0 && t >= planned / 2)
            rssHalf = RssMb();
        if (qEnvironmentVariableIsSet("SOAK_TRACE"))
            std::printf("  t=%lld tx=%d rx=%d points=%d\n", t, form.TxCount, form.RxCount, form.PointCount);
        if (t % 60000 < 1000)
            std::printf("  %5.1f min: %lld points, %d histories full, %d log clears, %.1f MB\n", double(t) / 60000,
                        points, wraps, logClears, RssMb());
        std::fflush(stdout);
        // A run long enough for a full history that has not seen one yet
        // (a slow machine) runs on until it has, five minutes more at most.
        const bool historyPassed = points > TForm2::MaxHistoryPoints + 1000;
        if (t >= planned && (historyPassed || !fullHistoryDue || t >= planned + 300000))
            break;
    }
    const double seconds = double(clock.elapsed()) / 1000;
    const double rssEnd = RssMb();
    const bool framesOnly = EveryRxLineHoldsAFrame(form.edtInfo);

    // A minute of random bytes at 115200 baud from another gauge.
    form.btnOpen->click();
    QProcess noisy;
    const int rate = 11520;
    const QString noisePort = StartGauge(noisy, {"--noise-rate", QString::number(rate)});
    SetExtraPortName(noisePort);
    form.btn4->click();
    form.cbbCom->setCurrentIndex(form.cbbCom->findText(noisePort));
    form.btnOpen->click();
    const int rxBefore = form.RxCount;
    const double rssNoise0 = RssMb();
    QTest::qWait(noiseSeconds * 1000);
    const bool noiseClean = EveryRxLineHoldsAFrame(form.edtInfo);
    const double rssNoise1 = RssMb();
    maxLatency = std::max(maxLatency, EventLatencyMs());
    form.btnOpen->click();
    noisy.terminate();
    sim.terminate();
    noisy.waitForFinished();
    sim.waitForFinished();
    QTest::qWait(200);

    const int threads1 = Threads();
    const int fds1 = OpenFds();
    const double growth = rssEnd - (rssHalf > 0 ? rssHalf : rssEnd);
    std::printf("soak: %.0f s through the pseudo-terminal\n", seconds);
    std::printf("  points shown            %lld (%.0f a second), histories full %d\n", points, double(points) / seconds,
                wraps);
    if (wraps > 0)
        std::printf("  at 86,400 points        log cleared, history and curve start at 1: %s\n",
                    ruleHeld ? "yes" : "NO");
    else
        std::printf("  at 86,400 points        not reached%s\n",
                    fullHistoryDue ? ": NO" : " (a run of 15 minutes or more proves the full-history rule)");
    std::printf("  2000-line log clears    %d\n", logClears);
    std::printf("  RX lines hold frames    %s\n", framesOnly ? "yes" : "NO");
    const std::string atWrap =
        wraps > 0 ? QString::asprintf("%.1f MB at the first wrap, ", rssAtWrap).toStdString() : "";
    std::printf(
        "  resident memory         %.1f MB at half time, %s%.1f MB at the end: growth over the last half %.2f MB\n",
        rssHalf, atWrap.c_str(), rssEnd, growth);
    std::printf("  threads                 %d -> %d, open files %d -> %d\n", threads0, threads1, fds0, fds1);
    std::printf("  event loop latency      %.2f ms at most\n", maxLatency);
    std::printf("  noise                   %d s at %d bytes/s (%d bytes), RX lines %d -> %d, frames only: %s, "
                "memory %.1f -> %.1f MB\n",
                noiseSeconds, rate, rate * noiseSeconds, rxBefore, form.RxCount, noiseClean ? "yes" : "NO", rssNoise0,
                rssNoise1);
    const bool ok = ruleHeld && (wraps >= 1 || !fullHistoryDue) && framesOnly && noiseClean && growth <= 2.0 &&
                    threads1 <= threads0 && fds1 <= fds0 + 1 && maxLatency < 250;
    std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
