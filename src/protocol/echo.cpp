/*
 * Turns a command keyword into the setting it sends, and judges a reply frame against that
 * setting. The SentSetting that SettingOf returns is what CheckEcho and ExpectedEchoValue work
 * from; nothing is kept here between calls.
 */
#include "echo.h"
#include "uMakeCmd.h"

#include <algorithm>
#include <charconv>

namespace level {

namespace {

// After leading blanks the rest must be digits to the very end: "000005" and "     5" hold 5,
// while "5     ", "-00005" and an all-blank field match no value.
bool HoldsValue(const std::string &text, std::int32_t value)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    std::int64_t v = 0;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data() + first, end, v);
    return ec == std::errc() && p == end && text[first] != '-' && text[first] != '+' && v == value;
}

} // namespace

std::optional<SentSetting> SettingOf(std::string_view keyword, std::int32_t deviceId, std::int32_t damping,
                                     std::int32_t uploadInterval)
{
    if (SameKeyword(keyword, "setID"))
        return SentSetting{Setting::Id, deviceId, deviceId};
    if (SameKeyword(keyword, "setDamping"))
        return SentSetting{Setting::Damping, damping, deviceId};
    if (SameKeyword(keyword, "setUploadTimer"))
        return SentSetting{Setting::UploadInterval, uploadInterval, deviceId};
    return std::nullopt;
}

EchoVerdict CheckEcho(const SentSetting &sent, const ReplyFrame &frame)
{
    const ReplyCode code = ReplyCodeOf(frame);
    if (code != ReplyCode::SID && code != ReplyCode::SZN)
        return EchoVerdict::None;
    const ReplyCode expected = sent.what == Setting::Id ? ReplyCode::SID : ReplyCode::SZN;
    // Compared as text in the form the command carried: ID 7 must come back as "07", and 123 as
    // "12".
    const bool idOk =
        sent.what == Setting::UploadInterval || ReplyIdText(frame) == std::string(FrameField(sent.deviceId).data(), 2);
    return code == expected && idOk && HoldsValue(ReplyValueText(frame), sent.value) ? EchoVerdict::Confirmed
                                                                                     : EchoVerdict::Differs;
}

std::string ExpectedEchoValue(const SentSetting &sent)
{
    std::string t = std::to_string(sent.value);
    // Pads but never cuts: 5 becomes "000005", a seven-digit value stays whole.
    if (t.size() < 6)
        t.insert(t.begin(), 6 - t.size(), '0');
    return t;
}

} // namespace level
