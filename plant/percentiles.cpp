/*
 * Sorts its own copy of the values and picks one by rank.
 */
#include "percentiles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace drive {

double nearestRank(std::vector<double> values, double percent) {
    if (values.empty()) throw std::invalid_argument("no values to take a percentile of");
    std::sort(values.begin(), values.end(), [](double a, double b) {
        return std::isnan(b) ? !std::isnan(a) : a < b;
    });
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
    // For 4 values, percent 50 gives rank 2, index 1; percent 0 gives rank 0, which the clamp
    // raises to 1.
    const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(values.size()))) - 1;
    return values[index];
}

}  // namespace drive
