// Requests and the replies to them: when a reply can come at the earliest,
// which request it answers, and how long each answer took.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace level {

// The pause that ends a received chunk.
inline constexpr double ChunkPauseMs = 50.0;

// Time on the line for `bytes` at `baud`, eight data bits, no parity and one
// stop bit: ten bits a byte.
double LineMs(std::size_t bytes, std::int32_t baud);

// The earliest a reply chunk can be delivered after its request was written
// on a line that runs at its baud rate: the request and the reply on the
// line, then the pause that ends the chunk. Pseudo-terminals and USB
// adapters on their own chip may be faster, never sooner than the pause.
double EarliestReplyMs(std::int32_t baud);

struct ReplyTimeSummary {
    std::size_t replies = 0;
    std::size_t missing = 0;
    double minMs = 0, medianMs = 0, maxMs = 0; // of the replies; 0 when none
};

// Pairs replies with requests. A reply answers the newest request old enough
// for it (at least the earliest reply time); older requests left unanswered
// by then are missing, as are requests that wait past the timeout.
class RequestPairing {
public:
    using Clock = std::chrono::steady_clock;

    RequestPairing(double earliestMs, double timeoutMs);

    void sent(Clock::time_point at);
    // The time from the request to `at` in milliseconds, or nothing when no
    // request waits for this reply.
    std::optional<double> replied(Clock::time_point at);
    // Counts requests waiting past the timeout at `now` as missing.
    void expire(Clock::time_point now);

    std::size_t waiting() const { return waiting_.size(); }
    std::optional<double> last() const { return last_; }
    ReplyTimeSummary summary() const;

private:
    double earliestMs_;
    double timeoutMs_;
    std::deque<Clock::time_point> waiting_; // oldest first
    std::vector<double> times_;
    std::size_t missing_ = 0;
    std::optional<double> last_;
};

} // namespace level
