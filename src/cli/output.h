// Stable, parseable text and JSON lines for decoded reply frames.
#pragma once

#include "reply.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace levelctl {

// Latin-1 bytes as a JSON string literal (quotes included).
std::string JsonString(std::string_view bytes);
// Bare when plain printable ASCII, else quoted with \" \\ \xHH escapes.
std::string PlainValue(std::string_view bytes);
// Shortest text that reads back as the same double, always with '.'.
std::string NumberText(double v);

// One decoded frame. Throws level::ConversionError for a bad CFV value.
std::string FrameLine(std::size_t offset, const level::ReplyFrame &frame, bool json, char decimalSeparator);
std::string ErrorLine(const std::string &message, bool json);

// Reads hex bytes ("2A 52", "2A52", "2a52"); on failure names the bad token.
bool ParseHexBytes(std::string_view text, std::string &bytes, std::string &badToken);

std::string HexLine(const std::uint8_t *bytes, std::size_t n); // "24 21 …"
std::string EscapedText(const std::uint8_t *bytes, std::size_t n);

} // namespace levelctl
