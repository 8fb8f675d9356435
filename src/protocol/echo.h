// Whether the echo of a setting confirms what was sent. The gauge answers
// the ID setting with SID and both the damping and the upload interval with
// SZN, so only the request that went out tells those two apart.
#pragma once

#include "reply.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace level {

enum class Setting { Id, Damping, UploadInterval };

struct SentSetting {
    Setting what;
    std::int32_t value;    // the new ID, the damping or the interval
    std::int32_t deviceId; // the ID the frame addressed (for Id: the new ID)
};

// The setting a keyword builds (compared as BuildCommand compares), or
// nothing for a read or an unknown keyword.
std::optional<SentSetting> SettingOf(std::string_view keyword, std::int32_t deviceId, std::int32_t damping,
                                     std::int32_t uploadInterval);

// What became of a setting: None while it waits (and for a frame that is no
// echo), Confirmed or Differs by its echo, Unanswered when none came in time.
enum class EchoVerdict { None, Confirmed, Differs, Unanswered };

// None for a frame that is no setting echo (a level, an unknown code).
// Confirmed when the echo has the expected code, its value field holds the
// value in decimal (zeros or blanks in front) and its ID field the ID as
// the frame carried it; the upload frame carries no ID, so any ID answers
// it. Differs otherwise.
EchoVerdict CheckEcho(const SentSetting &sent, const ReplyFrame &frame);

// The six-character value an echo confirming `sent` holds: "000005".
std::string ExpectedEchoValue(const SentSetting &sent);

} // namespace level
