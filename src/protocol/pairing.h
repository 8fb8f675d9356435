// Requests and the replies to them. The protocol carries no sequence
// number, so a reply is paired with a request only where the line proves
// it: the reply is of the kind the request asks for, from the ID it
// addressed, no sooner than the line can bring it, and no earlier reply
// took that request. Where several requests still fit, the reply stays
// unpaired and untimed rather than timed against a guess.
#pragma once

#include "echo.h"
#include "reply.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace level {

// The pause that ends a received chunk.
inline constexpr double ChunkPauseMs = 50.0;

// Time on the line for `bytes` at `baud`, eight data bits, no parity and one
// stop bit: ten bits a byte.
double LineMs(std::size_t bytes, std::int32_t baud);

// The earliest a reply chunk can be delivered after its request was written
// on a line that runs at its baud rate: the request and the reply on the
// line, then the pause that ends the chunk. A pseudo-terminal carries bytes
// in no time: there the pause alone.
double EarliestReplyMs(std::int32_t baud);

enum class RequestKind { Read, ReadAd, Setting, Other };

// What a request asked, as its frame carried it.
struct Request {
    RequestKind kind = RequestKind::Other;
    std::array<char, 2> idField{}; // the ID field of the frame (the upload frame has none)
    std::optional<SentSetting> setting;
};

// The request that the keyword builds (compared as BuildCommand compares).
Request RequestOf(std::string_view keyword, std::int32_t deviceId, std::int32_t damping, std::int32_t uploadInterval);

// The reply codes a request can be answered with, and from which IDs.
bool CanAnswer(const Request &request, const ReplyFrame &frame);

struct ReplyTimeSummary {
    std::size_t paired = 0;
    std::size_t unpaired = 0;
    std::size_t unanswered = 0;
    double minMs = 0, medianMs = 0, maxMs = 0; // of the paired replies; 0 when none
};

class RequestPairing {
public:
    using Clock = std::chrono::steady_clock;

    struct Open {
        std::uint64_t number;
        Request request;
        Clock::time_point at;
    };

    struct Match {
        enum Kind { NotAnAnswer, Paired, Unpaired } kind = NotAnAnswer;
        // Paired: the request answered. Unpaired: the oldest that fitted,
        // taken so that each reply accounts for one request.
        std::optional<Open> request;
        double ms = 0;       // Paired: from the request to the reply
        std::size_t fit = 0; // how many open requests fitted
        // For an echo that took a setting: whether it confirms it.
        EchoVerdict verdict = EchoVerdict::None;
    };

    // floorMs: the earliest reply the line allows; timeoutMs: how long a
    // request stays open.
    RequestPairing(double floorMs, double timeoutMs);
    void setFloorMs(double ms) { floorMs_ = ms; }
    void setTimeoutMs(double ms) { timeoutMs_ = ms; }
    double timeoutMs() const { return timeoutMs_; }

    std::uint64_t sent(const Request &request, Clock::time_point at);
    Match replied(const ReplyFrame &frame, Clock::time_point at);
    // The requests open past the timeout at `now`, oldest first: unanswered.
    std::vector<Open> expire(Clock::time_point now);
    // Every open request, unanswered: the line they went out on is gone.
    std::vector<Open> expireAll();
    // When the oldest open request times out; nothing when none is open.
    std::optional<Clock::time_point> nextDeadline() const;
    // Forgets the open requests without counting them (the port closed).
    void drop() { open_.clear(); }

    const std::deque<Open> &open() const { return open_; }
    ReplyTimeSummary summary() const;
    std::optional<double> last() const { return last_; }

private:
    double floorMs_;
    double timeoutMs_;
    std::uint64_t next_ = 1;
    std::deque<Open> open_; // oldest first
    std::vector<double> times_;
    std::size_t unpaired_ = 0, unanswered_ = 0;
    std::optional<double> last_;
};

} // namespace level
