#include "reply.h"
#include "uMakeCmd.h"

#include <charconv>
#include <clocale>
#include <cmath>

namespace level {

bool CheckReplySum(const std::uint8_t *frame, int first, int last)
{
    std::uint8_t sum = 0;
    for (int i = first; i <= last; ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    const std::string hex = ByteToHex(sum);
    return frame[last + 1] == static_cast<std::uint8_t>(hex[0]) && frame[last + 2] == static_cast<std::uint8_t>(hex[1]);
}

std::size_t DamagedFrames(const std::uint8_t *chunk, std::uint16_t length)
{
    std::size_t damaged = 0;
    for (std::size_t i = 0; i < length;) {
        if (chunk[i] == '*' && i + ReplyFrameLength <= length && CheckReplySum(chunk + i, 0, 11)) {
            i += ReplyFrameLength;
            continue;
        }
        damaged += chunk[i] == '*';
        ++i;
    }
    return damaged;
}

std::string ReplyIdText(const ReplyFrame &frame) { return std::string(frame.begin() + 4, frame.begin() + 6); }

std::string ReplyValueText(const ReplyFrame &frame) { return std::string(frame.begin() + 6, frame.begin() + 12); }

ReplyCode ReplyCodeOf(const ReplyFrame &frame)
{
    const std::string code = ByteToHex(frame[1]) + ByteToHex(frame[2]) + ByteToHex(frame[3]);
    if (code == "524656")
        return ReplyCode::RFV;
    if (code == "434656")
        return ReplyCode::CFV;
    if (code == "534944")
        return ReplyCode::SID;
    if (code == "535A4E")
        return ReplyCode::SZN;
    return ReplyCode::None;
}

const char *ReplyCodeName(ReplyCode code)
{
    switch (code) {
    case ReplyCode::RFV:
        return "RFV";
    case ReplyCode::CFV:
        return "CFV";
    case ReplyCode::SID:
        return "SID";
    case ReplyCode::SZN:
        return "SZN";
    case ReplyCode::None:
        break;
    }
    return "-";
}

bool CarriesLevel(ReplyCode code) { return code == ReplyCode::RFV || code == ReplyCode::CFV; }

std::optional<double> ReplyLevel(const ReplyFrame &frame)
{
    switch (ReplyCodeOf(frame)) {
    case ReplyCode::RFV:
        return DecodeRfvLevel(ReplyValueText(frame));
    case ReplyCode::CFV:
        return DecodeCfvLevel(ReplyValueText(frame));
    case ReplyCode::SID:
    case ReplyCode::SZN:
    case ReplyCode::None:
        break;
    }
    return std::nullopt;
}

char UserDecimalSeparator()
{
    // A mark of more than one byte (U+066B in UTF-8) does not fit a char.
    const std::lconv *lc = std::localeconv();
    const char *mark = lc ? lc->decimal_point : nullptr;
    if (!mark || mark[0] == '\0' || static_cast<unsigned char>(mark[0]) >= 0x80 || mark[1] != '\0')
        return '.';
    return mark[0];
}

namespace {

std::string_view UpToNul(std::string_view s)
{
    const auto nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar and rewrites the number in the form that
// from_chars takes (which does not depend on the locale).
bool NormaliseDecimal(std::string_view s, std::string &out)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            out += '-';
        ++i;
    }
    bool mantissa = false;
    while (i < s.size() && IsDigit(s[i])) {
        out += s[i++];
        mantissa = true;
    }
    if (i < s.size() && s[i] == '.') {
        out += '.';
        ++i;
        mantissa = true;
        while (i < s.size() && IsDigit(s[i]))
            out += s[i++];
    }
    if (!mantissa)
        return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        out += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            out += s[i++];
        bool expDigits = false;
        while (i < s.size() && IsDigit(s[i])) {
            out += s[i++];
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    while (i < s.size() && s[i] == ' ')
        ++i;
    return i == s.size();
}

} // namespace

double DecodeRfvLevel(std::string_view value)
{
    std::string number;
    if (!NormaliseDecimal(UpToNul(value), number))
        return 0.0;
    // from_chars takes neither a sign nor a bare separator, which the grammar allows.
    const bool negative = number[0] == '-';
    std::string digits = negative ? number.substr(1) : number;
    if (digits[0] == '.')
        digits.insert(0, "0");

    double v = 0.0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Exponent forms can name a magnitude beyond a double ("9E999") or
        // below its smallest value ("1E-999"). A huge positive value is
        // above 100 and so reads as 100; a huge negative one has no finite
        // level and reads as 0, like any other unreadable value; a tiny one
        // is 0 anyway. The level is thus always finite, which keeps the
        // gauge's integer truncation and the chart defined.
        const bool huge = digits.find("e-") == std::string::npos;
        return (huge && !negative) ? 100.0 : 0.0;
    }
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return 0.0;
    if (negative)
        v = -v;
    if (v > 100.0)
        return 100.0;
    return v == 0.0 ? 0.0 : v;
}

double DecodeCfvLevel(std::string_view value)
{
    const std::string text = "$" + std::string(UpToNul(value));
    std::int32_t raw = 0;
    bool any = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            throw ConversionError("'" + text + "' is not a valid integer value");
        raw = raw * 16 + d; // six digits at most: never above 0xFFFFFF
        any = true;
    }
    if (!any)
        throw ConversionError("'" + text + "' is not a valid integer value");

    const std::int32_t product = raw * 100;
    const double quotient = static_cast<double>(product) / 65535.0;
    // The quotient is never a half, so the two-decimal text is the rounding;
    // to_chars and from_chars use a full stop whatever the locale.
    char buf[32];
    const auto written = std::to_chars(buf, buf + sizeof buf, quotient, std::chars_format::fixed, 2);
    double levelValue = 0.0;
    const auto read = std::from_chars(buf, written.ptr, levelValue);
    if (written.ec != std::errc() || read.ec != std::errc() || read.ptr != written.ptr)
        throw std::logic_error("CFV level: cannot round " + std::to_string(quotient));
    return levelValue;
}

std::string FormatLevel(double levelValue, char decimalSeparator)
{
    // A double lies exactly halfway between two hundredths only when
    // 8 × value is an odd integer; its three-decimal text is then exact and
    // ends in 125, 375, 625 or 875, so going away from zero is a 2 → 3 or
    // 7 → 8 in the second decimal, never a carry. Any other value is rounded
    // exactly by to_chars. The largest finite double needs 309 digits.
    const double eighths = levelValue * 8.0;
    const bool half = std::isfinite(eighths) && eighths == std::trunc(eighths) && std::fmod(eighths, 2.0) != 0.0;
    char buf[400];
    const auto written = std::to_chars(buf, buf + sizeof buf, levelValue, std::chars_format::fixed, half ? 3 : 2);
    std::string text(buf, written.ec == std::errc() ? written.ptr : buf);
    if (half && !text.empty()) {
        text.pop_back();
        ++text.back();
    }
    if (std::isfinite(levelValue) && text.find_first_of("123456789") == std::string::npos && text.front() == '-')
        text.erase(0, 1);
    if (text.size() < 5)
        text.insert(0, 5 - text.size(), ' ');
    for (char &c : text)
        if (c == '.')
            c = decimalSeparator;
    return text + " %";
}

int GaugeProgress(double levelValue)
{
    if (!(levelValue > 0.0)) // also NaN
        return 0;
    if (levelValue >= 100.0)
        return 100;
    return static_cast<int>(levelValue);
}

} // namespace level
