/*
 * Turns the stored points into statistics and CSV text; points run from 1 to count, so slot 0 is
 * skipped.
 */
#include "levelseries.h"
#include "levelcsv.h"

#include <QDateTime>

level::LevelStats LevelSeries::stats() const { return level::Summarise(levels.data() + 1, std::size_t(count)); }

QByteArray LevelSeries::csv() const
{
    QByteArray csv = LevelCsvHeader() + '\n';
    // Only an estimate: time, commas and newline take 26 of the 40.
    csv.reserve(csv.size() + qsizetype(count) * 40);
    for (qint32 i = 1; i <= count; ++i)
        csv += LevelCsvRow(i, QDateTime::fromMSecsSinceEpoch(times[size_t(i)]), levels[size_t(i)]) + '\n';
    return csv;
}
