// What the port commands share.
#pragma once

#include "journal.h"
#include "serial.h"

#include <QCoreApplication>

#include <cstdint>

namespace levelctl {

// Port commands run an event loop; one application object per process.
QCoreApplication &App();

// Sends one frame built as the console builds it; false when refused.
bool SendFrame(TComm &comm, const char *keyword, std::int32_t id, std::int32_t damping, std::int32_t interval);

// The baud rates the console offers.
inline constexpr std::int32_t BaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};

} // namespace levelctl
