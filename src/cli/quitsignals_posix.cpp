/*
 * Carries a signal into the Qt event loop through a pipe: the handler writes one byte, and a
 * notifier on the read end ends the loop from ordinary code. The application object must exist
 * first, as it owns the notifier.
 */
#include "quitsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int WakeFds[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(WakeFds[1], &c, 1); // async-signal-safe
}
} // namespace

void QuitOnTerminationSignals()
{
    // A second call finds the pipe open and returns.
    if (WakeFds[0] >= 0 || ::pipe(WakeFds) != 0)
        return;
    // Non-blocking, so a full pipe cannot stall the handler.
    for (int fd : WakeFds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    auto *n = new QSocketNotifier(WakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(n, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr); // the terminal was closed
}
