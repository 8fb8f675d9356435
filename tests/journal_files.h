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

// The levels that a journal's RX lines carry, read with nothing of the
// program: a chunk of N frames stands in N lines of its bytes, the k-th for
// its k-th frame (the chunks here hold whole frames, back to back). The
// time as the line has it, and the RFV value.
inline QList<QPair<QString, double>> JournalRfvLevels(const QStringList &files, const QByteArray &id)
{
    QList<QPair<QString, double>> levels;
    QString run;
    int index = 0;
    for (const QString &file : files)
        for (const QString &line : JournalLines(file)) {
            const QString event = line.mid(24);
            if (event.startsWith(QLatin1String("应答")))
                continue; // amid a chunk's lines
            if (!event.startsWith(QLatin1String("RX "))) {
                run.clear();
                continue;
            }
            const QByteArray bytes = QByteArray::fromHex(event.mid(3).toLatin1());
            const int frames = int(bytes.size() / 16);
            index = event == run && index + 1 < frames ? index + 1 : 0;
            run = event;
            const QByteArray frame = bytes.mid(index * 16, 16);
            if (frame.mid(1, 3) == "RFV" && frame.mid(4, 2) == id)
                levels.append({line.left(23), frame.mid(6, 6).toDouble()});
        }
    return levels;
}
