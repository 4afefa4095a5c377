// Figures over the rounds: lowest, median and highest.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Lowest, median and highest value over the rounds. All are 0 when there are no rounds.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For an even count, the two middle values are averaged: {1,3,5,7} gives 4.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is floor(p·n), capped at the last element: p 0.99 with 10 values gives index 9.
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// "min / median / max" with the given decimals.
inline std::string format(const Spread &s, int decimals = 0)
{
    // snprintf cuts longer text at 95 characters.
    char text[96];
    std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f", decimals, s.min, decimals, s.median, decimals, s.max);
    return text;
}

}  // namespace bench
