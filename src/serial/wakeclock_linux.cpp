// /proc/thread-self/schedstat counts the time the thread has waited to run
// since it was made runnable; with its CPU time since the mark, that is
// how long ago the wake-up came.
#include "wakeclock.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::chrono::nanoseconds Waited(int stats)
{
    char text[96];
    const ssize_t n = ::pread(stats, text, sizeof text - 1, 0);
    if (n <= 0)
        return {};
    text[n] = '\0';
    std::uint64_t ran = 0, waited = 0;
    if (std::sscanf(text, "%" SCNu64 " %" SCNu64, &ran, &waited) != 2)
        return {};
    return std::chrono::nanoseconds(waited);
}

std::chrono::nanoseconds Ran()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

WakeClock::~WakeClock()
{
    if (stats_ >= 0)
        ::close(stats_);
}

void WakeClock::mark()
{
    if (!tried_) {
        tried_ = true;
        stats_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    }
    if (stats_ < 0)
        return;
    waitedAtMark_ = Waited(stats_);
    ranAtMark_ = Ran();
    markedAt_ = Clock::now();
}

WakeClock::Clock::time_point WakeClock::wokenAt() const
{
    const Clock::time_point now = Clock::now();
    if (stats_ < 0 || markedAt_ == Clock::time_point{})
        return now;
    const auto sinceWake = (Waited(stats_) - waitedAtMark_) + (Ran() - ranAtMark_);
    const auto woken = now - std::chrono::duration_cast<Clock::duration>(sinceWake);
    return std::clamp(woken, markedAt_, now);
}
