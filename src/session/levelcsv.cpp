/*
 * Builds the text of a level log: a header and comma-separated rows, each returned without a line
 * break.
 */
#include "levelcsv.h"

#include <charconv>

QByteArray LevelCsvHeader() { return QByteArrayLiteral("point,time,level"); }

QByteArray LevelCsvTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
}

QByteArray LevelCsvRow(qint64 point, const QDateTime &when, double level)
{
    char number[32];
    // Gives the shortest digits that read back as the same double, with a dot whatever the locale.
    const auto [end, ec] = std::to_chars(number, number + sizeof number, level);
    QByteArray row = QByteArray::number(point) + ',' + LevelCsvTime(when) + ',';
    row += ec == std::errc() ? QByteArray(number, int(end - number)) : QByteArrayLiteral("0");
    return row;
}
