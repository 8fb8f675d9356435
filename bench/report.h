// Benchmarks print one JSON object per figure on stdout; scripts/bench
// gathers them into a table and bench/results.json.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

struct Stats {
    double median = 0, p95 = 0, p99 = 0, max = 0;
};

inline Stats Summarise(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * double(v.size() - 1) + 0.5))];
    };
    s.median = at(0.5);
    s.p95 = at(0.95);
    s.p99 = at(0.99);
    s.max = v.back();
    return s;
}

// value: the figure compared with the target; extra: further fields as JSON.
inline void Report(const std::string &figure, const std::string &unit, double value, const std::string &target,
                   bool pass, const std::string &extra = {})
{
    std::printf("{\"figure\":\"%s\",\"unit\":\"%s\",\"value\":%.6g,\"target\":\"%s\",\"pass\":%s%s%s}\n",
                figure.c_str(), unit.c_str(), value, target.c_str(), pass ? "true" : "false", extra.empty() ? "" : ",",
                extra.c_str());
    std::fflush(stdout);
}

inline std::string StatsJson(const Stats &s)
{
    char b[200];
    std::snprintf(b, sizeof b, "\"median\":%.6g,\"p95\":%.6g,\"p99\":%.6g,\"max\":%.6g", s.median, s.p95, s.p99, s.max);
    return b;
}
