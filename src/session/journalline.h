// The journal's lines and file names, apart from the file and the thread,
// so that they can be checked on bytes.
#pragma once

#include "echo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

enum class JournalKind : quint8 {
    Tx,    // data: the bytes sent
    Rx,    // data: the chunk received
    Text,  // data: UTF-8 text of the event
    Start, // data: UTF-8 path (a file to append to, or a folder); not a line
};

// "2026-12-22 07:36:01.123 TX 24 21 44 4F 30 31 33 39 0D 0A\n": local time to
// the millisecond, then the event. A line break inside a text is written as
// a blank, so one event is always one line.
QByteArray JournalLine(const QDateTime &when, JournalKind kind, const QByteArray &data);

// Each byte as two uppercase hex digits, separated by one blank.
QByteArray JournalHex(const QByteArray &bytes);

// The first line of every file: program, time zone and, for a file that
// continues another one, that file's name.
QByteArray JournalHead(const QDateTime &when, const QString &program, const QString &continues);

// "阻尼系数 5": a setting as its 设置 line names it, and as the lines of
// its echo or its silence name it again.
QString JournalSettingName(level::Setting what, qint32 value);

// stem_2026-12-22_07-36-01.txt, or with _2, _3 ... for the n-th try.
QString JournalFileName(const QString &stem, const QDateTime &when, int attempt);
