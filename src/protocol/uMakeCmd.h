// Command frames sent to the gauge: "$!" + two code letters + two-character
// decimal field + two-hex-digit checksum + CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace level {

inline constexpr std::size_t CmdBufferSize = 51;
inline constexpr std::size_t CmdFrameLength = 10;

// Module state shared with the console: the frame being sent, how many of
// its bytes are sent, and the length of the last received chunk.
extern std::uint8_t CmdBuffer[CmdBufferSize];
extern std::uint16_t CmdLength;
extern std::uint16_t RxLength;

void SetDeviceId(std::int32_t id);
std::int32_t CurrentDeviceId();

void MakeSetIdCmd();
void MakeSetDampingCmd(std::int32_t damping);
void MakeSetUploadTimerCmd(std::int32_t interval);
void MakeReadCmd();
void MakeReadAdCmd();

// The frame's two-character decimal field for a value: "07", "42", "-5";
// a longer number is cut to its first two characters.
std::array<char, 2> FrameField(std::int32_t value);

// Keywords are compared with ASCII case ignored.
bool SameKeyword(std::string_view a, std::string_view b);

// Two uppercase hex digits, high digit first.
std::string ByteToHex(std::uint8_t b);

// Picks the builder for the keyword (ASCII case ignored). An unknown or empty
// keyword builds nothing: the caller has just cleared the buffer, so it stays
// all zero and is sent as it is.
void BuildCommand(std::string_view keyword, std::int32_t deviceId, std::int32_t damping, std::int32_t uploadInterval);

// Sets the whole buffer to zero, as every request does before it builds.
void ClearCmdBuffer();

// A request's frame, made the one way every request makes it: CmdBuffer
// cleared, CmdLength set to CmdFrameLength, then BuildCommand.
void BuildRequest(std::string_view keyword, std::int32_t deviceId, std::int32_t damping, std::int32_t uploadInterval);

} // namespace level
