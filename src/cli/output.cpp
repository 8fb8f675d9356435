/*
 * Turns decoded frames, scan hits, errors and raw bytes into single output lines, as text or as
 * JSON, and reads hex bytes back in. JSON lines pass through JsonLine and text values through
 * PlainValue or EscapedText, so that bytes outside printable ASCII leave as escapes. The functions
 * return strings and share no state, so they can be called in any order. ParseHexBytes is the one
 * that can refuse its input, with a Failure.
 */
#include "output.h"

#include <QJsonDocument>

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

// The time first, when there is one.
std::string Timed(std::string_view time, const std::string &line)
{
    return time.empty() ? line : std::string(time) + " " + line;
}

} // namespace

std::string JsonLine(const QJsonObject &object)
{
    // The writer escapes the controls below U+0020 but leaves DEL and the C1
    // controls (U+0080 to U+009F, C2 80 to C2 9F in UTF-8) as they are.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::string out;
    out.reserve(static_cast<std::size_t>(json.size()));
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) < 0xA0) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u00%02x", static_cast<unsigned char>(json[++i]));
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string PlainValue(std::string_view bytes)
{
    // An empty value counts as not bare and comes out as "", so a key is always followed by
    // something. A blank also forces quotes, which keeps a line splittable at its spaces.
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
    // The shortest form of a double needs at most 24 characters, so the buffer suffices. to_chars
    // ignores the locale that main sets.
    char b[64];
    auto [end, ec] = std::to_chars(b, b + sizeof b, v);
    return ec == std::errc() ? std::string(b, end) : std::string("0");
}

std::string FrameLine(std::size_t offset, const level::ReplyFrame &frame, bool json, char decimalSeparator,
                      std::optional<double> replyMs, std::string_view time)
{
    return FrameLine(offset, level::ReplyCodeOf(frame), level::ReplyIdText(frame), level::ReplyValueText(frame),
                     level::ReplyLevel(frame), json, decimalSeparator, replyMs, time);
}

std::string FrameLine(std::size_t offset, level::ReplyCode code, const std::string &id, const std::string &value,
                      std::optional<double> lv, bool json, char decimalSeparator, std::optional<double> replyMs,
                      std::string_view time)
{
    const std::string text = lv ? level::FormatLevel(*lv, decimalSeparator) : std::string();

    if (json) {
        // fromLatin1 maps each byte to the code point of the same number, so byte 85 becomes
        // U+0085, which JsonLine then escapes. QJsonObject keeps its keys sorted, so the order of
        // insertion does not show in the line.
        QJsonObject o{{"offset", static_cast<qint64>(offset)},
                      {"id", QString::fromLatin1(id)},
                      {"code", QString::fromLatin1(level::ReplyCodeName(code))},
                      {"value", QString::fromLatin1(value)}};
        if (lv) {
            o.insert("level", *lv);
            o.insert("text", QString::fromLatin1(text));
        }
        if (replyMs)
            o.insert("reply_ms", std::llround(*replyMs));
        if (!time.empty())
            o.insert("time", QString::fromLatin1(time));
        return JsonLine(o);
    }
    std::string line = "offset=" + std::to_string(offset) + " id=" + PlainValue(id) +
                       " code=" + level::ReplyCodeName(code) + " value=" + PlainValue(value);
    if (lv) {
        // The text is quoted even when PlainValue leaves it bare. front() is valid because
        // PlainValue never returns an empty string.
        std::string quoted = PlainValue(text);
        if (quoted.front() != '"')
            quoted = '"' + quoted + '"';
        line += " level=" + NumberText(*lv) + " text=" + quoted;
    }
    if (replyMs)
        line += " reply_ms=" + MsText(*replyMs);
    return Timed(time, line);
}

std::string ScanLine(const std::string &id, std::int32_t baud, double level, std::optional<double> replyMs, bool json)
{
    // Without a reply time the key stays, as null here and as "-" in the text line, whereas
    // FrameLine leaves it out.
    if (json)
        return JsonLine({{"id", QString::fromLatin1(id)},
                         {"baud", baud},
                         {"level", level},
                         {"reply_ms", replyMs ? QJsonValue(qint64(std::llround(*replyMs))) : QJsonValue()}});
    return "id=" + PlainValue(id) + " baud=" + std::to_string(baud) + " level=" + NumberText(level) +
           " reply_ms=" + (replyMs ? MsText(*replyMs) : std::string("-"));
}

// llround takes halves away from zero: 61.5 gives 62.
std::string MsText(double ms) { return std::to_string(std::llround(ms)); }

std::string SummaryText(const level::ReplyTimeSummary &s)
{
    std::string t = std::to_string(s.paired) + (s.paired == 1 ? " reply" : " replies") + " paired, " +
                    std::to_string(s.unpaired) + " unpaired, " + std::to_string(s.unanswered) +
                    (s.unanswered == 1 ? " request" : " requests") + " unanswered";
    // With no pair there is no minimum, median or maximum to report, so the line ends after the
    // counts.
    if (s.paired > 0)
        t += "; reply time min " + MsText(s.minMs) + " ms, median " + MsText(s.medianMs) + " ms, max " +
             MsText(s.maxMs) + " ms";
    return t;
}

std::string ErrorLine(const std::string &message, bool json, std::string_view time)
{
    if (json) {
        QJsonObject o{{"error", QString::fromLatin1(message)}};
        if (!time.empty())
            o.insert("time", QString::fromLatin1(time));
        return JsonLine(o);
    }
    return Timed(time, "error: " + EscapedText(message));
}

Result<std::string> ParseHexBytes(std::string_view text)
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
    std::string bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        std::size_t j = i;
        while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n'))
            ++j;
        // Only blanks were left, or nothing at all. Empty input therefore succeeds with no bytes.
        if (j == i)
            break;
        const std::string_view token = text.substr(i, j - i);
        // Digits pair up within a token only: "2A52" gives the bytes 2A and 52, but "2 A" fails at
        // "2". One bad token discards the bytes read so far.
        bool ok = token.size() % 2 == 0;
        for (char c : token)
            ok = ok && digit(c) >= 0;
        if (!ok)
            return Failure{"bad hex byte " + Echo(token)};
        for (std::size_t k = 0; k < token.size(); k += 2)
            bytes += static_cast<char>(digit(token[k]) * 16 + digit(token[k + 1]));
        i = j;
    }
    return bytes;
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
        // Doubling the backslash keeps a literal \x41 in the input distinct from an escaped byte.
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
    // The limit counts raw bytes and the cut comes before escaping, so no escape is split; 32
    // control bytes still show as 128 characters.
    if (bytes.size() <= Shown)
        return "'" + EscapedText(bytes) + "'";
    return "'" + EscapedText(bytes.substr(0, Shown)) + "'... (" + std::to_string(bytes.size()) + " bytes)";
}

std::string CsvField(std::string_view bytes)
{
    const std::string text = EscapedText(bytes);
    // Line breaks and tabs are already \x0A and \x09 here, so they need no quotes. A quote inside
    // is doubled: a"b becomes "a""b".
    if (text.find_first_of(",\" ") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace levelctl
