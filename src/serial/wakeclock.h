// When the calling thread was woken, as near as the system tells: a thread
// that waits its turn on a busy machine runs milliseconds after the byte
// that woke it, so the time it reads the byte is no time to judge a pause
// by. mark() just before the thread blocks, wokenAt() once it runs again.
// Made and used on one thread only.
#pragma once

#include <chrono>

class WakeClock {
public:
    using Clock = std::chrono::steady_clock;

    WakeClock() = default;
    ~WakeClock();
    WakeClock(const WakeClock &) = delete;
    WakeClock &operator=(const WakeClock &) = delete;

    void mark();
    // Never before the last mark nor after now; now where the system does
    // not say how long the thread waited to run.
    Clock::time_point wokenAt() const;

private:
    Clock::time_point markedAt_{};
    std::chrono::nanoseconds waitedAtMark_{}, ranAtMark_{};
    int stats_ = -1; // opened by the first mark, on the thread it counts
    bool tried_ = false;
};
