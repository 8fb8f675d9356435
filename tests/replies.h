// Builds reply frames with a correct (or deliberately wrong) checksum.
#pragma once

#include "protocol.h"

#include <QByteArray>
#include <string>

inline QByteArray MakeReply(const QByteArray &code, const QByteArray &id, const QByteArray &value,
                            bool lowercaseSum = false, const QByteArray &end = "\r\n")
{
    QByteArray f = "*" + code + id + value;
    std::uint8_t sum = 0;
    for (char c : f)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    QByteArray hex = QByteArray::fromStdString(level::ByteToHex(sum));
    if (lowercaseSum)
        hex = hex.toLower();
    return f + hex + end;
}

inline QByteArray Hex(const QByteArray &bytes) { return bytes.toHex(' ').toUpper(); }

// A command frame's ten bytes as hex, as the log's hex mode shows them.
inline QByteArray FrameHex(const char *keyword, int id, int damping = 1, int interval = 0)
{
    level::BuildRequest(keyword, id, damping, interval);
    return Hex(QByteArray(reinterpret_cast<const char *>(level::CmdBuffer), 10));
}
