/*
 * Matches reply times to request times through one queue and gathers the answer times and the
 * missing count for a summary. Both sent and replied expire old requests first. The queue stays
 * oldest first as long as callers pass times that do not go back.
 */
#include "pairing.h"

#include <algorithm>

namespace level {

namespace {

double Ms(RequestPairing::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

double LineMs(std::size_t bytes, std::int32_t baud)
{
    return baud > 0 ? static_cast<double>(bytes) * 10.0 * 1000.0 / baud : 0.0;
}

// At 9600 baud the 26 bytes take 27.1 ms, so the result is 77.1 ms.
double EarliestReplyMs(std::int32_t baud) { return LineMs(10 + 16, baud) + ChunkPauseMs; }

RequestPairing::RequestPairing(double earliestMs, double timeoutMs) : earliestMs_(earliestMs), timeoutMs_(timeoutMs) {}

void RequestPairing::sent(Clock::time_point at)
{
    // A gauge that never answers leaves no growing queue behind.
    expire(at);
    waiting_.push_back(at);
}

std::optional<double> RequestPairing::replied(Clock::time_point at)
{
    expire(at);
    // Newest first: the first request old enough is the one answered.
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
        const double ms = Ms(at - *it);
        if (ms < earliestMs_)
            continue;
        // The forward iterator to the element that it names. With requests at 0 and 100 ms, an
        // earliest of 77 and a reply at 190, the request at 100 is answered in 90 ms and the one
        // at 0 is missing.
        const auto answered = std::next(it).base();
        missing_ += static_cast<std::size_t>(answered - waiting_.begin());
        waiting_.erase(waiting_.begin(), answered + 1);
        times_.push_back(ms);
        last_ = ms;
        return ms;
    }
    return std::nullopt;
}

void RequestPairing::expire(Clock::time_point now)
{
    while (!waiting_.empty() && Ms(now - waiting_.front()) > timeoutMs_) {
        waiting_.pop_front();
        ++missing_;
    }
}

ReplyTimeSummary RequestPairing::summary() const
{
    ReplyTimeSummary s;
    s.replies = times_.size();
    s.missing = missing_;
    if (times_.empty())
        return s;
    std::vector<double> v = times_;
    std::sort(v.begin(), v.end());
    s.minMs = v.front();
    s.maxMs = v.back();
    const std::size_t mid = v.size() / 2;
    s.medianMs = v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
    return s;
}

} // namespace level
