/*
 * Builds the text of a session journal: stamped lines for bytes and events, the head line, setting
 * names and file names. JournalLine is where a line is put together; JournalHead passes its text
 * through it, so the head gets a stamp and a line break too. Nothing here keeps state or touches a
 * file.
 */
#include "journalline.h"

#include <QTimeZone>

namespace {

QByteArray Stamp(const QDateTime &when) { return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1(); }

} // namespace

QByteArray JournalHex(const QByteArray &bytes) { return bytes.toHex(' ').toUpper(); }

QByteArray JournalLine(const QDateTime &when, JournalKind kind, const QByteArray &data)
{
    QByteArray line = Stamp(when);
    switch (kind) {
    case JournalKind::Tx:
        line += " TX " + JournalHex(data);
        break;
    case JournalKind::Rx:
        line += " RX " + JournalHex(data);
        break;
    case JournalKind::Text:
    case JournalKind::Start: {
        QByteArray text = data;
        // A CR LF pair becomes two blanks, one for each character.
        text.replace('\r', ' ').replace('\n', ' ');
        line += ' ' + text;
        break;
    }
    }
    return line + '\n';
}

QByteArray JournalHead(const QDateTime &when, const QString &program, const QString &continues)
{
    // The offset once per file: every line's time is local time.
    const int offset = when.offsetFromUtc();
    // An offset of -12600 seconds gives UTC-03:30: the sign is taken apart first, then 12600 /
    // 3600 = 3 and 1800 / 60 = 30.
    const QString zone = QStringLiteral("UTC%1%2:%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    QString text = QStringLiteral("调试日志 %1 时区 %2").arg(program, zone);
    if (!continues.isEmpty())
        text += QStringLiteral(" 接续 %1").arg(continues);
    return JournalLine(when, JournalKind::Text, text.toUtf8());
}

QString JournalSettingName(level::Setting what, qint32 value)
{
    const char *name = what == level::Setting::Id        ? "ID"
                       : what == level::Setting::Damping ? "阻尼系数"
                                                         : "自动上传间隔";
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(name)).arg(value);
}

QString JournalFileName(const QString &stem, const QDateTime &when, int attempt)
{
    QString name = stem + QLatin1Char('_') + when.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
    // The first try has no suffix; the second ends in _2.
    if (attempt > 1)
        name += QStringLiteral("_%1").arg(attempt);
    return name + QStringLiteral(".txt");
}
