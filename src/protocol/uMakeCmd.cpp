/*
 * Builds the ten-byte command frames in the shared CmdBuffer. BuildRequest clears the buffer, sets
 * the length and lets BuildCommand store the device ID and pick a builder by keyword; each builder
 * ends in BuildFrame, which writes code, field and checksum. The buffer and the ID are module
 * state without a lock, so a frame must be used before the next one is built.
 */
#include "uMakeCmd.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace level {

std::uint8_t CmdBuffer[CmdBufferSize] = {};
std::uint16_t CmdLength = 0;
std::uint16_t RxLength = 0;

namespace {

std::int32_t DeviceId = 0;

enum : std::uint8_t { TypeSetId = 1, TypeRead = 2, TypeReadAd = 3, TypeUploadTimer = 4, TypeDampingBase = 5 };

char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0x0F]; }

void BuildFrame(std::uint8_t type, std::int32_t field)
{
    // Clears what the last frame left, so a type without a code below leaves bytes 2 and 3 zero.
    std::memset(CmdBuffer, 0, sizeof CmdBuffer);
    CmdBuffer[0] = '$';
    CmdBuffer[1] = '!';
    if (type == TypeSetId) {
        CmdBuffer[2] = 'I';
        CmdBuffer[3] = 'D';
    } else if (type == TypeRead) {
        CmdBuffer[2] = 'D';
        CmdBuffer[3] = 'O';
    } else if (type == TypeReadAd) {
        CmdBuffer[2] = 'R';
        CmdBuffer[3] = 'Y';
    } else if (type == TypeUploadTimer) {
        CmdBuffer[2] = 'S';
        CmdBuffer[3] = 'T';
    } else if (type >= TypeDampingBase && type <= 15) {
        // The damping travels inside the type: damping 3 arrives as type 8 and gives "Z3".
        CmdBuffer[2] = 'Z';
        CmdBuffer[3] = static_cast<std::uint8_t>('0' + (type - TypeDampingBase));
    }

    const std::array<char, 2> f = FrameField(field);
    CmdBuffer[4] = static_cast<std::uint8_t>(f[0]);
    CmdBuffer[5] = static_cast<std::uint8_t>(f[1]);

    // Only the low eight bits of the sum are sent: "$!DO07" adds up to 0x13F and gives "3F".
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += CmdBuffer[i];
    CmdBuffer[6] = static_cast<std::uint8_t>(HexDigit((sum >> 4) & 0x0F));
    CmdBuffer[7] = static_cast<std::uint8_t>(HexDigit(sum & 0x0F));
    CmdBuffer[8] = '\r';
    CmdBuffer[9] = '\n';
}

} // namespace

std::array<char, 2> FrameField(std::int32_t value)
{
    // Only the first two characters go out: 100 as "10", -12 as "-1".
    char text[16];
    // The longest value, -2147483648, has 11 characters, so the conversion cannot run out of room.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    (void)ec;
    if (end - text < 2)
        return {'0', text[0]};
    return {text[0], text[1]};
}

bool SameKeyword(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

void SetDeviceId(std::int32_t id) { DeviceId = id; }
std::int32_t CurrentDeviceId() { return DeviceId; }

void MakeSetIdCmd() { BuildFrame(TypeSetId, DeviceId); }

void MakeSetDampingCmd(std::int32_t damping)
{
    // The type wraps modulo 256, negative dampings included.
    auto type = static_cast<std::uint8_t>(static_cast<std::uint32_t>(damping) + TypeDampingBase);
    BuildFrame(type, DeviceId);
}

// The field holds the interval here, not the device ID as in the other frames.
void MakeSetUploadTimerCmd(std::int32_t interval) { BuildFrame(TypeUploadTimer, interval); }
void MakeReadCmd() { BuildFrame(TypeRead, DeviceId); }
void MakeReadAdCmd() { BuildFrame(TypeReadAd, DeviceId); }

std::string ByteToHex(std::uint8_t b) { return {HexDigit(b >> 4), HexDigit(b)}; }

void ClearCmdBuffer() { std::memset(CmdBuffer, 0, sizeof CmdBuffer); }

void BuildCommand(std::string_view keyword, std::int32_t deviceId, std::int32_t damping, std::int32_t uploadInterval)
{
    // Must come before the builders, which read the ID from the module state; it is stored even
    // when the keyword is unknown.
    SetDeviceId(deviceId);
    if (SameKeyword(keyword, "setID"))
        MakeSetIdCmd();
    else if (SameKeyword(keyword, "setDamping"))
        MakeSetDampingCmd(damping);
    else if (SameKeyword(keyword, "setUploadTimer"))
        MakeSetUploadTimerCmd(uploadInterval);
    else if (SameKeyword(keyword, "read"))
        MakeReadCmd();
    else if (SameKeyword(keyword, "readAD"))
        MakeReadAdCmd();
}

void BuildRequest(std::string_view keyword, std::int32_t deviceId, std::int32_t damping, std::int32_t uploadInterval)
{
    ClearCmdBuffer();
    CmdLength = CmdFrameLength;
    BuildCommand(keyword, deviceId, damping, uploadInterval);
}

} // namespace level
