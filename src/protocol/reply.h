// Reply frames from the gauge: "*" + 3-letter code + 2-char ID + 6-char value
// + 2 uppercase hex checksum digits over bytes 0..11 + CR LF (not examined).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace level {

inline constexpr std::size_t ReplyFrameLength = 16;
using ReplyFrame = std::array<std::uint8_t, ReplyFrameLength>;

enum class ReplyCode { None, RFV, CFV, SID, SZN };

// The thrown failure of a CFV value that is not hexadecimal.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the two bytes after `last` hold the sum of bytes first..last as
// two uppercase hex digits. The caller guarantees last + 2 is inside frame.
bool CheckReplySum(const std::uint8_t *frame, int first, int last);

// Calls action(offset, frame) for each valid frame in the first `length`
// bytes, in order. After a valid frame the scan resumes behind it, after a
// rejected candidate one byte on. Whatever the action throws leaves the scan.
template <class Action>
void ScanChunkAt(const std::uint8_t *chunk, std::uint16_t length, Action &&action)
{
    for (std::size_t i = 0; i + ReplyFrameLength <= length;) {
        if (chunk[i] == '*' && CheckReplySum(chunk + i, 0, 11)) {
            ReplyFrame frame;
            for (std::size_t k = 0; k < ReplyFrameLength; ++k)
                frame[k] = chunk[i + k];
            action(i, static_cast<const ReplyFrame &>(frame));
            i += ReplyFrameLength;
        } else {
            ++i;
        }
    }
}

// Reply starts ("*") in the chunk that begin no valid frame and lie outside
// the valid ones: frames cut short or with a wrong checksum, as two gauges
// answering at once make of each other's replies.
std::size_t DamagedFrames(const std::uint8_t *chunk, std::uint16_t length);

template <class Action>
void ScanChunk(const std::uint8_t *chunk, std::uint16_t length, Action &&action)
{
    ScanChunkAt(chunk, length, [&](std::size_t, const ReplyFrame &frame) { action(frame); });
}

std::string ReplyIdText(const ReplyFrame &frame);    // bytes 4..5
std::string ReplyValueText(const ReplyFrame &frame); // bytes 6..11, unchanged
ReplyCode ReplyCodeOf(const ReplyFrame &frame);
const char *ReplyCodeName(ReplyCode code); // "RFV" … or "-" for None

// The decimal separator of the process's numeric locale (C library view).
char UserDecimalSeparator();

// Decimal text → level; not a number gives 0, above 100 gives 100. The gauge
// writes a full stop, so that is the mark read, whatever the locale.
double DecodeRfvLevel(std::string_view value);

// "$" + value read as hex, ×100 / 65535, rounded to two decimals.
// Throws ConversionError("'$<value>' is not a valid integer value").
double DecodeCfvLevel(std::string_view value);

// RFV and CFV replies carry a level; the other codes do not.
bool CarriesLevel(ReplyCode code);

// The level a reply carries: an RFV value by DecodeRfvLevel, a CFV value by
// DecodeCfvLevel (so a CFV value that is not hexadecimal throws
// ConversionError); nothing for the other codes.
std::optional<double> ReplyLevel(const ReplyFrame &frame);

// "%5.2f %" with halves rounded away from zero and no "-0.00"; the decimal
// mark is the given one, never the C library's.
std::string FormatLevel(double level, char decimalSeparator = UserDecimalSeparator());

// The gauge's Progress for a level: truncated toward zero, held to 0..100.
// Defined for every double, NaN and infinities included.
int GaugeProgress(double level);

} // namespace level
