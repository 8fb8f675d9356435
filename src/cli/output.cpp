#include "output.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace levelctl {

namespace {

std::string Hex2(unsigned char c)
{
    char b[3];
    std::snprintf(b, sizeof b, "%02X", c);
    return b;
}

} // namespace

std::string JsonString(std::string_view bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else { // U+0080..U+00FF in UTF-8
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out + '"';
}

std::string PlainValue(std::string_view bytes)
{
    bool bare = !bytes.empty();
    for (unsigned char c : bytes)
        bare = bare && c > 0x20 && c < 0x7F && c != '"' && c != '\\';
    if (bare)
        return std::string(bytes);
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x" + Hex2(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

std::string NumberText(double v)
{
    char b[64];
    auto [end, ec] = std::to_chars(b, b + sizeof b, v);
    return ec == std::errc() ? std::string(b, end) : std::string("0");
}

std::string FrameLine(std::size_t offset, const level::ReplyFrame &frame, bool json, char decimalSeparator)
{
    return FrameLine(offset, level::ReplyCodeOf(frame), level::ReplyIdText(frame), level::ReplyValueText(frame),
                     level::ReplyLevel(frame), json, decimalSeparator);
}

std::string FrameLine(std::size_t offset, level::ReplyCode code, const std::string &id, const std::string &value,
                      std::optional<double> carried, bool json, char decimalSeparator)
{
    const bool hasLevel = carried.has_value();
    const double lv = carried.value_or(0.0);
    const std::string text = hasLevel ? level::FormatLevel(lv, decimalSeparator) : std::string();

    std::string line;
    if (json) {
        line = "{\"offset\":" + std::to_string(offset) + ",\"id\":" + JsonString(id) +
               ",\"code\":" + JsonString(level::ReplyCodeName(code)) + ",\"value\":" + JsonString(value);
        if (hasLevel)
            line += ",\"level\":" + NumberText(lv) + ",\"text\":" + JsonString(text);
        line += "}";
    } else {
        line = "offset=" + std::to_string(offset) + " id=" + PlainValue(id) + " code=" + level::ReplyCodeName(code) +
               " value=" + PlainValue(value);
        if (hasLevel) {
            std::string quoted = PlainValue(text);
            if (quoted.front() != '"')
                quoted = '"' + quoted + '"';
            line += " level=" + NumberText(lv) + " text=" + quoted;
        }
    }
    return line;
}

std::string MsText(double ms) { return std::to_string(static_cast<long long>(std::llround(ms))); }

std::string WithReplyMs(const std::string &line, bool json, std::optional<double> ms)
{
    if (!ms)
        return line;
    if (json)
        return line.substr(0, line.size() - 1) + ",\"reply_ms\":" + MsText(*ms) + "}";
    return line + " reply_ms=" + MsText(*ms);
}

std::string SummaryText(const level::ReplyTimeSummary &s)
{
    std::string t = std::to_string(s.paired) + (s.paired == 1 ? " reply" : " replies") + " paired, " +
                    std::to_string(s.unpaired) + " unpaired, " + std::to_string(s.unanswered) +
                    (s.unanswered == 1 ? " request" : " requests") + " unanswered";
    if (s.paired > 0)
        t += "; reply time min " + MsText(s.minMs) + " ms, median " + MsText(s.medianMs) + " ms, max " +
             MsText(s.maxMs) + " ms";
    return t;
}

std::string ErrorLine(const std::string &message, bool json)
{
    return json ? "{\"error\":" + JsonString(message) + "}" : "error: " + EscapedText(message);
}

bool ParseHexBytes(std::string_view text, std::string &bytes, std::string &badToken)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        std::size_t j = i;
        while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n'))
            ++j;
        if (j == i)
            break;
        const std::string_view token = text.substr(i, j - i);
        bool ok = token.size() % 2 == 0;
        for (char c : token)
            ok = ok && digit(c) >= 0;
        if (!ok) {
            badToken = std::string(token);
            return false;
        }
        for (std::size_t k = 0; k < token.size(); k += 2)
            bytes += static_cast<char>(digit(token[k]) * 16 + digit(token[k + 1]));
        i = j;
    }
    return true;
}

std::string HexLine(const std::uint8_t *bytes, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += Hex2(bytes[i]);
    }
    return out;
}

std::string EscapedText(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F)
            out += "\\x" + Hex2(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string Echo(std::string_view bytes)
{
    constexpr std::size_t Shown = 32;
    if (bytes.size() <= Shown)
        return "'" + EscapedText(bytes) + "'";
    return "'" + EscapedText(bytes.substr(0, Shown)) + "'... (" + std::to_string(bytes.size()) + " bytes)";
}

std::string CsvField(std::string_view bytes)
{
    const std::string text = EscapedText(bytes);
    if (text.find_first_of(",\" ") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace levelctl
