/*
 * Reduces a run of levels to its count, extremes, mean, spread and last value.
 */
#include "levelstats.h"

#include <algorithm>
#include <cmath>

namespace level {

LevelStats Summarise(const double *levels, std::size_t n)
{
    LevelStats s;
    if (n == 0)
        return s;
    s.min = s.max = levels[0];
    double mean = 0, m2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = levels[i];
        s.min = std::min(s.min, x);
        s.max = std::max(s.max, x);
        const double delta = x - mean;
        mean += delta / double(i + 1);
        // One factor uses the old mean, the other the new: for 1 then 3, m2 is 2 * 1 = 2 and
        // stdDev 1.414.
        m2 += delta * (x - mean);
    }
    s.count = n;
    s.mean = mean;
    s.stdDev = n > 1 ? std::sqrt(m2 / double(n - 1)) : 0.0;
    s.last = levels[n - 1];
    return s;
}

} // namespace level
