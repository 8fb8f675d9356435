// Stable, parseable text and JSON lines for decoded reply frames.
#pragma once

#include "pairing.h"
#include "reply.h"
#include "result.h"

#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace levelctl {

// An object as one line of compact JSON, every byte of it printable:
// a device's bytes (Latin-1 in the strings) never reach the terminal raw.
std::string JsonLine(const QJsonObject &object);
// Bare when plain printable ASCII, else quoted with \" \\ \xHH escapes.
std::string PlainValue(std::string_view bytes);
// A CSV field: escaped as EscapedText, quoted when it holds , " or a blank.
std::string CsvField(std::string_view bytes);
// Shortest text that reads back as the same double, always with '.'.
std::string NumberText(double v);

// One decoded frame, with the reply time of an answer and, before it, the
// time it came when given. Throws level::ConversionError for a bad CFV value.
std::string FrameLine(std::size_t offset, const level::ReplyFrame &frame, bool json, char decimalSeparator,
                      std::optional<double> replyMs = std::nullopt, std::string_view time = {});
// The same line of a frame decoded before.
std::string FrameLine(std::size_t offset, level::ReplyCode code, const std::string &id, const std::string &value,
                      std::optional<double> level, bool json, char decimalSeparator,
                      std::optional<double> replyMs = std::nullopt, std::string_view time = {});
// A gauge that scan found; without a reply time when the line proves none.
std::string ScanLine(const std::string &id, std::int32_t baud, double level, std::optional<double> replyMs, bool json);
// A reply time in whole milliseconds.
std::string MsText(double ms);
// "42 replies paired, 0 unpaired, 1 request unanswered; reply time min 61 ms, median 62 ms, max 70 ms"
std::string SummaryText(const level::ReplyTimeSummary &s);

// The message of a CFV error carries the frame's value bytes.
std::string ErrorLine(const std::string &message, bool json, std::string_view time = {});

// Reads hex bytes ("2A 52", "2A52", "2a52"); the failure names the bad token.
Result<std::string> ParseHexBytes(std::string_view text);

std::string HexLine(const std::uint8_t *bytes, std::size_t n); // "24 21 …"
// Printable ASCII as it is, a backslash doubled, any other byte as \xHH:
// device and input bytes never reach the terminal raw.
std::string EscapedText(std::string_view bytes);
inline std::string EscapedText(const std::uint8_t *bytes, std::size_t n)
{
    return EscapedText(std::string_view(reinterpret_cast<const char *>(bytes), n));
}
// Input echoed in a message: escaped, in quotes, cut after 32 bytes.
std::string Echo(std::string_view bytes);

} // namespace levelctl
