// levelctl scan over 99 IDs at one baud rate, beside what the line allows.
#include "pairing.h"
#include "report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString levelctl = QCoreApplication::applicationDirPath() + "/../src/cli/levelctl";
    constexpr int Baud = 9600;
    constexpr int Ids = 99;

    // Three gauges on a line that takes its time at the baud rate, as a cable does.
    QProcess sim;
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(levelctl, {"simulate", "--ids", "3,7,12", "--baud", QString::number(Baud)});
    if (!sim.waitForReadyRead(5000))
        return 1;
    const QString port = QString::fromLatin1(sim.readLine()).trimmed();

    QProcess scan;
    QElapsedTimer t;
    t.start();
    scan.start(levelctl, {"scan", "--port", port, "--baud", QString::number(Baud), "--ids", "1-99"});
    if (!scan.waitForFinished(120000) || scan.exitCode() != 0)
        return 1;
    const double seconds = double(t.elapsed()) / 1000.0;
    const QByteArray out = scan.readAllStandardOutput();
    sim.terminate();
    sim.waitForFinished();

    // Per ID: the request and the reply on the line, then the 50 ms pause.
    const double limit = Ids * level::EarliestReplyMs(Baud) / 1000.0;
    char extra[160];
    std::snprintf(extra, sizeof extra, "\"limit\":%.4g,\"ratio\":%.4g,\"gauges\":%d", limit, seconds / limit,
                  int(out.count('\n')));
    char target[64];
    std::snprintf(target, sizeof target, "<= 1.5 x %.2f", limit);
    Report("scan of 99 IDs at 9600 baud, 3 gauges answering", "s", seconds, target, seconds <= 1.5 * limit, extra);
    return 0;
}
