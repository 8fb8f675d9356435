// Figures over a run of levels, for the commissioning report.
#pragma once

#include <cstddef>

namespace level {

struct LevelStats {
    std::size_t count = 0;
    double min = 0, max = 0, mean = 0;
    double stdDev = 0; // of the sample (n - 1); 0 for fewer than two levels
    double last = 0;
};

// Over levels[0] .. levels[n - 1]; all zero when n is 0. One pass, with
// Welford's update, so a day of levels near one value keeps its digits.
LevelStats Summarise(const double *levels, std::size_t n);

} // namespace level
