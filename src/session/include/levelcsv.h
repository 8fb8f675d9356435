// The level history as CSV, one format for the console's 导出曲线 and for
// levelctl watch --csv: UTF-8, a header line, then one row per level with
// its number, the local time it arrived to the millisecond and the level in
// percent with a full stop, whatever the locale.
#pragma once

#include <QByteArray>
#include <QDateTime>

// "point,time,level"; levelctl adds columns of its own after these.
QByteArray LevelCsvHeader();

// "12,2026-12-22 07:36:01.123,56.78": the shortest text that reads back as
// the same double.
QByteArray LevelCsvRow(qint64 point, const QDateTime &when, double level);

// The time column alone, for rows that carry no level.
QByteArray LevelCsvTime(const QDateTime &when);
