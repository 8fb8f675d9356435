/*
 * Turns SIGINT, SIGTERM and SIGHUP into requested() on the event loop: the handler writes the
 * signal number into a pipe, and a socket notifier reads it back.
 */
#include "endrequests.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int WakeFds[2] = {-1, -1};
volatile std::sig_atomic_t Asked = 0;

// Only what is async-signal-safe: the signal goes down a pipe to the main
// thread's event loop.
void OnSignal(int signal)
{
    // A second signal gets the default action, so a program stuck in its orderly end can still be
    // killed.
    if (Asked) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    Asked = 1;
    const char c = char(signal);
    [[maybe_unused]] const auto n = ::write(WakeFds[1], &c, 1);
}

QString CauseOf(int signal)
{
    return QStringLiteral("收到 %1").arg(QLatin1String(signal == SIGINT    ? "SIGINT"
                                                       : signal == SIGTERM ? "SIGTERM"
                                                                           : "SIGHUP"));
}

} // namespace

void EndRequests::install()
{
    // Pipe and handlers are set up once per process; a later instance only adds its own notifier.
    if (WakeFds[0] < 0) {
        if (::pipe(WakeFds) != 0)
            return;
        for (int fd : WakeFds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGHUP, &sa, nullptr); // the terminal was closed
    }
    auto *n = new QSocketNotifier(WakeFds[0], QSocketNotifier::Read, this);
    connect(n, &QSocketNotifier::activated, this, [this] {
        char c = 0;
        // The read end is non-blocking, so the loop ends when the pipe is empty.
        while (::read(WakeFds[0], &c, 1) == 1)
            emit requested(CauseOf(c));
    });
}
