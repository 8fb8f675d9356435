// levelctl scan over 99 IDs at one baud rate, beside what the line allows:
// at 9600 and 115200 baud, against three simulated gauges that think 10 ms
// before they answer and against three that answer at once.
#include "pairing.h"
#include "report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Ids = 99;
constexpr double Target = 1.15;

// Seconds from the scan's start to its exit, or a negative value when it failed.
double ScanSeconds(const QString &levelctl, const QString &port, int baud)
{
    QProcess scan;
    QElapsedTimer t;
    t.start();
    scan.start(levelctl, {"scan", "--port", port, "--baud", QString::number(baud), "--ids", "1-99"});
    if (!scan.waitForFinished(120000) || scan.exitCode() != 0 || scan.readAllStandardOutput().count('\n') != 3)
        return -1;
    return double(t.elapsed()) / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString levelctl = QCoreApplication::applicationDirPath() + "/../src/cli/levelctl";
    const int runs = qEnvironmentVariableIsSet("BENCH_QUICK") ? 1 : 3;
    for (const int baud : {9600, 115200}) {
        for (const int thinkMs : {10, 0}) {
            // Three gauges on a line that takes its time at the baud rate, as a cable does.
            QProcess sim;
            sim.setStandardErrorFile(QProcess::nullDevice());
            sim.start(levelctl, {"simulate", "--ids", "3,7,12", "--baud", QString::number(baud), "--delay-ms",
                                 QString::number(thinkMs)});
            if (!sim.waitForReadyRead(5000))
                return 1;
            const QString port = QString::fromLatin1(sim.readLine()).trimmed();
            std::vector<double> seconds;
            for (int k = 0; k < runs; ++k)
                if (const double s = ScanSeconds(levelctl, port, baud); s > 0)
                    seconds.push_back(s);
            sim.terminate();
            sim.waitForFinished();
            // Per ID: the request and the reply on the line, then the 50 ms pause.
            const double limit = Ids * level::EarliestReplyMs(baud) / 1000.0;
            const std::string figure = "scan of 99 IDs at " + std::to_string(baud) + " baud, 3 gauges " +
                                       (thinkMs ? "thinking 10 ms" : "answering at once");
            if (seconds.empty()) {
                Report(figure, "s", 0, "runs", false);
                continue;
            }
            const double median = Summarise(seconds).median;
            char extra[160];
            std::snprintf(extra, sizeof extra, "\"limit\":%.4g,\"ratio\":%.4g,\"runs\":%d", limit, median / limit,
                          int(seconds.size()));
            char target[64];
            std::snprintf(target, sizeof target, "<= %.2f x %.2f", Target, limit);
            Report(figure, "s", median, target, median <= Target * limit, extra);
        }
    }
    return 0;
}
