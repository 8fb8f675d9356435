// Reading journal files back in tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// "2026-12-22 07:36:01.123 ": every journal line starts with its time.
inline const QRegularExpression JournalStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));

// The lines of a file that ends with a line break; otherwise one line that
// says what is wrong, so a comparison fails with it.
inline QStringList JournalLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot read %1>").arg(path)};
    const QByteArray all = f.readAll();
    if (!all.isEmpty() && !all.endsWith('\n'))
        return {QStringLiteral("<no line break at the end of %1>").arg(path)};
    QStringList lines = QString::fromUtf8(all).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

// The lines without their time stamps; a line without one stays as it is.
inline QStringList JournalEvents(const QString &path)
{
    QStringList out;
    for (const QString &l : JournalLines(path)) {
        const auto m = JournalStamp.match(l);
        out << (m.hasMatch() ? l.mid(m.capturedLength()) : l);
    }
    return out;
}

inline QStringList JournalFiles(const QString &dir)
{
    QStringList out;
    for (const QString &n : QDir(dir).entryList(QDir::Files, QDir::Name))
        out << QDir(dir).filePath(n);
    return out;
}
