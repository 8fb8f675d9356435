// level-console --simulate must end after its window closes even when
// nobody has read the simulated gauge's port for a long time: the gauge's
// thread is asked to stop, and it must not be stuck on a full line.
#include "protocol.h"
#include "sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!ended) {
            std::fprintf(stderr, "FAIL: level-console --simulate did not end within 30 s\n");
            std::_Exit(1);
        }
    });
    {
        QCoreApplication app(argc, argv);
        GaugeThread gauge; // as level-console --simulate has it
        QString error;
        if (!gauge.start(&error)) {
            std::fprintf(stderr, "SKIP: no simulated gauge here: %s\n", qPrintable(error));
            ended = true;
            watchdog.join();
            return 0;
        }
        // Many read requests and not one reply read: the replies fill the
        // port's buffer many times over.
        const int fd = ::open(QFile::encodeName(gauge.portPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            std::fprintf(stderr, "FAIL: cannot open %s\n", qPrintable(gauge.portPath()));
            return 1;
        }
        level::BuildRequest("read", 1, 0, 0);
        QByteArray requests;
        for (int i = 0; i < 10000; ++i)
            requests.append(reinterpret_cast<const char *>(level::CmdBuffer), 10);
        qsizetype done = 0;
        QElapsedTimer t;
        t.start();
        while (done < requests.size() && t.elapsed() < 20000) {
            const ssize_t w = ::write(fd, requests.constData() + done, size_t(requests.size() - done));
            if (w > 0)
                done += w;
            else
                QThread::msleep(5);
        }
        QThread::sleep(2); // the gauge answers into a full line meanwhile
        std::fprintf(stderr, "%lld bytes of requests written, none read; closing\n", static_cast<long long>(done));
        ::close(fd);
    } // ~GaugeThread stops the gauge, as after 退出
    ended = true;
    watchdog.join();
    std::fprintf(stderr, "PASS: ended\n");
    return 0;
}
