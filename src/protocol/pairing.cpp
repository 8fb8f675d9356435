/*
 * Matches replies to the requests still waiting for one and keeps the reply times. A request
 * enters the open list through sent() and leaves it when replied() takes it, when expire() or
 * expireAll() counts it as unanswered, or when the list is dropped. All three outcomes feed
 * summary(). The list is oldest first only while callers pass sent() times that do not go back,
 * and both the choice of the oldest fit and nextDeadline() rely on that.
 */
#include "pairing.h"
#include "uMakeCmd.h"

#include <algorithm>

namespace level {

namespace {

double Ms(RequestPairing::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Compares raw bytes, so an ID field that is no number, such as "-5", matches too.
bool FromId(const ReplyFrame &frame, const std::array<char, 2> &field)
{
    return frame[4] == std::uint8_t(field[0]) && frame[5] == std::uint8_t(field[1]);
}

} // namespace

double LineMs(std::size_t bytes, std::int32_t baud)
{
    return baud > 0 ? static_cast<double>(bytes) * 10.0 * 1000.0 / baud : 0.0;
}

// A ten-byte command and a sixteen-byte reply: at 9600 baud 26 bytes take about 27.1 ms, so the
// floor is about 77.1 ms.
double EarliestReplyMs(std::int32_t baud) { return LineMs(10 + 16, baud) + ChunkPauseMs; }

Request RequestOf(std::string_view keyword, std::int32_t deviceId, std::int32_t damping, std::int32_t uploadInterval)
{
    // Kind stays Other for an unknown keyword, which no reply can answer. Kind is Setting only
    // when the optional holds a value, so CanAnswer may dereference it unchecked.
    Request r;
    r.idField = FrameField(deviceId);
    if (SameKeyword(keyword, "read"))
        r.kind = RequestKind::Read;
    else if (SameKeyword(keyword, "readAD"))
        r.kind = RequestKind::ReadAd;
    else if ((r.setting = SettingOf(keyword, deviceId, damping, uploadInterval)))
        r.kind = RequestKind::Setting;
    return r;
}

bool CanAnswer(const Request &request, const ReplyFrame &frame)
{
    const ReplyCode code = ReplyCodeOf(frame);
    switch (request.kind) {
    case RequestKind::Read:
        return code == ReplyCode::RFV && FromId(frame, request.idField);
    case RequestKind::ReadAd:
        return code == ReplyCode::CFV && FromId(frame, request.idField);
    case RequestKind::Setting:
        switch (request.setting->what) {
        case Setting::Damping:
            return code == ReplyCode::SZN && FromId(frame, request.idField);
        // The ID and upload frames address no gauge: every gauge on the
        // line takes them, and the echo's ID is part of its verdict.
        case Setting::Id:
            return code == ReplyCode::SID;
        case Setting::UploadInterval:
            return code == ReplyCode::SZN;
        }
        return false;
    case RequestKind::Other:
        return false;
    }
    return false;
}

RequestPairing::RequestPairing(double floorMs, double timeoutMs) : floorMs_(floorMs), timeoutMs_(timeoutMs) {}

std::uint64_t RequestPairing::sent(const Request &request, Clock::time_point at)
{
    open_.push_back({next_, request, at});
    return next_++;
}

RequestPairing::Match RequestPairing::replied(const ReplyFrame &frame, Clock::time_point at)
{
    Match m;
    std::vector<std::size_t> fit;
    for (std::size_t i = 0; i < open_.size(); ++i) {
        const Open &o = open_[i];
        // Both bounds are inclusive. A request past the timeout is only skipped here; expire()
        // removes and counts it.
        if (Ms(at - o.at) >= floorMs_ && Ms(at - o.at) <= timeoutMs_ && CanAnswer(o.request, frame))
            fit.push_back(i);
    }
    m.fit = fit.size();
    if (fit.empty())
        return m;
    // Two settings of one kind may wait together: the value an echo holds
    // tells which of them it answers, when only one of them sent it.
    std::size_t taken = fit.front();
    bool proven = fit.size() == 1;
    // One reply code fits either reads or settings, never both, so a setting in the first fit
    // means every fit has one to dereference below.
    if (!proven && open_[taken].request.setting) {
        std::vector<std::size_t> same;
        for (std::size_t i : fit)
            if (CheckEcho(*open_[i].request.setting, frame) == EchoVerdict::Confirmed)
                same.push_back(i);
        // With dampings 5 and 7 open, an echo of 000007 confirms only the second, which is taken
        // ahead of the older one. An echo of 000009 confirms neither, so the oldest is taken,
        // unproven.
        if (same.size() == 1) {
            taken = same.front();
            proven = true;
        } else if (!same.empty()) {
            taken = same.front();
        }
    }
    // Copied out before the erase, which would leave a reference into the deque dangling.
    m.request = open_[taken];
    if (m.request->request.setting)
        m.verdict = CheckEcho(*m.request->request.setting, frame);
    open_.erase(open_.begin() + std::ptrdiff_t(taken));
    if (proven) {
        m.kind = Match::Paired;
        m.ms = Ms(at - m.request->at);
        times_.push_back(m.ms);
        last_ = m.ms;
    } else {
        // The request is used up all the same, so it cannot also be counted as unanswered later.
        m.kind = Match::Unpaired;
        ++unpaired_;
    }
    return m;
}

std::vector<RequestPairing::Open> RequestPairing::expire(Clock::time_point now)
{
    std::vector<Open> gone;
    for (auto it = open_.begin(); it != open_.end();) {
        // Strictly later than the timeout, so a request exactly at the limit can still be
        // answered.
        if (Ms(now - it->at) > timeoutMs_) {
            gone.push_back(*it);
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    unanswered_ += gone.size();
    return gone;
}

std::vector<RequestPairing::Open> RequestPairing::expireAll()
{
    std::vector<Open> gone(open_.begin(), open_.end());
    open_.clear();
    unanswered_ += gone.size();
    return gone;
}

std::optional<RequestPairing::Clock::time_point> RequestPairing::nextDeadline() const
{
    if (open_.empty())
        return std::nullopt;
    // At this very instant expire() still keeps the request; it goes only once the clock has
    // passed it.
    return open_.front().at +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(timeoutMs_));
}

ReplyTimeSummary RequestPairing::summary() const
{
    ReplyTimeSummary s;
    s.paired = times_.size();
    s.unpaired = unpaired_;
    s.unanswered = unanswered_;
    if (times_.empty())
        return s;
    // Sorts a copy, so times_ stays in order of arrival.
    std::vector<double> v = times_;
    std::sort(v.begin(), v.end());
    s.minMs = v.front();
    s.maxMs = v.back();
    // For 10, 20, 40 and 80 ms mid is 2, and the median is the mean of 20 and 40, which is 30.
    const std::size_t mid = v.size() / 2;
    s.medianMs = v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
    return s;
}

} // namespace level
