// A check on the traffic log in hex mode: every RX line shows a chunk that
// holds a valid frame, however much noise the line carried.
#pragma once

#include "protocol.h"

#include <QByteArray>
#include <QPlainTextEdit>
#include <QTextBlock>

inline bool EveryRxLineHoldsAFrame(const QPlainTextEdit *log)
{
    for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
        const QString line = b.text();
        // TX lines, the link's own lines and the empty block after the last line
        if (!line.startsWith(QLatin1String("  ")))
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.trimmed().toLatin1());
        int frames = 0;
        level::ScanChunk(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::uint16_t(bytes.size()),
                         [&](const level::ReplyFrame &) { ++frames; });
        if (frames == 0)
            return false;
    }
    return true;
}
