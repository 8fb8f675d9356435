#include "pairing.h"
#include "uMakeCmd.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace level {

namespace {

double Ms(RequestPairing::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool FromId(const ReplyFrame &frame, const std::array<char, 2> &field)
{
    return frame[4] == std::uint8_t(field[0]) && frame[5] == std::uint8_t(field[1]);
}

} // namespace

double LineMs(std::size_t bytes, std::int32_t baud)
{
    return baud > 0 ? static_cast<double>(bytes) * 10.0 * 1000.0 / baud : 0.0;
}

double EarliestReplyMs(std::int32_t baud) { return LineMs(10 + 16, baud) + ChunkPauseMs; }

Request RequestOf(std::string_view keyword, std::int32_t deviceId, std::int32_t damping, std::int32_t uploadInterval)
{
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

std::optional<Request> RequestOfFrame(const std::uint8_t *f, std::size_t length)
{
    if (length != CmdFrameLength || f[0] != '$' || f[1] != '!' || f[8] != '\r' || f[9] != '\n')
        return std::nullopt;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 6; ++i)
        sum += f[i];
    if (ByteToHex(std::uint8_t(sum)) != std::string{char(f[6]), char(f[7])})
        return std::nullopt;
    // The field as FrameField writes it: two digits, or a minus and one.
    const char field[2] = {char(f[4]), char(f[5])};
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(field, field + 2, value);
    if (ec != std::errc() || end != field + 2 || FrameField(value) != std::array<char, 2>{field[0], field[1]})
        return std::nullopt;
    const char a = char(f[2]), b = char(f[3]);
    std::optional<Request> r;
    if (a == 'D' && b == 'O')
        r = RequestOf("read", value, 0, 0);
    else if (a == 'R' && b == 'Y')
        r = RequestOf("readAD", value, 0, 0);
    else if (a == 'I' && b == 'D')
        r = RequestOf("setID", value, 0, 0);
    else if (a == 'Z' && b >= '0' && b <= '0' + 10)
        r = RequestOf("setDamping", value, b - '0', 0);
    else if (a == 'S' && b == 'T') {
        r = RequestOf("setUploadTimer", 0, 0, value);
        r->idField = {field[0], field[1]};
    }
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
    if (!proven && open_[taken].request.setting) {
        std::vector<std::size_t> same;
        for (std::size_t i : fit)
            if (CheckEcho(*open_[i].request.setting, frame) == EchoVerdict::Confirmed)
                same.push_back(i);
        if (same.size() == 1) {
            taken = same.front();
            proven = true;
        } else if (!same.empty()) {
            taken = same.front();
        }
    }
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
        m.kind = Match::Unpaired;
        ++unpaired_;
    }
    return m;
}

std::vector<RequestPairing::Open> RequestPairing::expire(Clock::time_point now)
{
    std::vector<Open> gone;
    for (auto it = open_.begin(); it != open_.end();) {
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
    std::vector<double> v = times_;
    std::sort(v.begin(), v.end());
    s.minMs = v.front();
    s.maxMs = v.back();
    const std::size_t mid = v.size() / 2;
    s.medianMs = v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
    return s;
}

} // namespace level
