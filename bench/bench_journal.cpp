// What the session journal costs the thread that hands it a line: the
// console's UI thread. The journal's own thread writes to a real file
// meanwhile, as it does in the console.
#include "journal.h"
#include "report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = qEnvironmentVariableIsSet("BENCH_QUICK");
    QTemporaryDir dir;
    Journal journal;
    journal.startInFolder(dir.path(), QStringLiteral("/dev/ttyUSB0"), 9600);
    const QByteArray reply("*RFV01056.78B1\r\n");
    const QByteArray request("$!DO0139\r\n");
    using Clock = std::chrono::steady_clock;
    std::vector<double> us;

    // As the console hands lines over: a request and its reply every few
    // milliseconds, while the writer wakes, takes the batch and writes it.
    const int paced = quick ? 2000 : 6000;
    for (int i = 0; i < paced; ++i) {
        const auto t0 = Clock::now();
        if (i % 2 == 0)
            journal.tx(request.constData(), request.size());
        else
            journal.rx(reply.constData(), reply.size());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // And in a burst, far faster than any serial line: the waiting list grows.
    const int burst = quick ? 20000 : 100000;
    for (int i = 0; i < burst; ++i) {
        const auto t0 = Clock::now();
        journal.rx(reply.constData(), reply.size());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    journal.end();
    // On a shared machine the scheduler now and then takes the thread away
    // in the middle of a call: how often is part of the figure.
    const auto over = std::count_if(us.begin(), us.end(), [](double v) { return v > 20.0; });
    const qint64 bytes = QFileInfo(journal.path()).size();
    const Stats s = Summarise(us);
    Report("journal: caller's cost per line (p99)", "us", s.p99, "<= 20", s.p99 <= 20.0,
           StatsJson(s) + ",\"lines\":" + std::to_string(paced + burst) + ",\"file_bytes\":" + std::to_string(bytes) +
               ",\"over_20us\":" + std::to_string(over));
    return 0;
}
