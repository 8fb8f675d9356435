// The levels behind the history chart, with the time each one arrived: the
// console's chart, its CSV export and its report read them from here.
#pragma once

#include "levelstats.h"

#include <QByteArray>
#include <QtGlobal>

#include <vector>

struct LevelSeries {
    static constexpr qint32 MaxPoints = 86400; // a day at one level a second

    // Entry n holds the n-th level since the last reset; entry 0 is never
    // written. Allocated once, at full size: adding a level allocates nothing.
    std::vector<double> levels = std::vector<double>(MaxPoints + 1);
    std::vector<qint64> times = std::vector<qint64>(MaxPoints + 1); // ms since the epoch
    qint32 count = 0;

    level::LevelStats stats() const;
    // Points 1 to count as CSV (levelcsv.h), with its header line.
    QByteArray csv() const;
};
