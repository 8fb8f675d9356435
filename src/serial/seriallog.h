// The serial link's log: why a port did not open, why a write was refused,
// how a port hung up. Debug messages are off unless
// QT_LOGGING_RULES="level.serial.debug=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerial)
