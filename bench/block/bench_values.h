// The parameters and inputs that every block benchmark uses: a realistic
// drive (no zeros, no special values) in the middle of a move.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {
inline constexpr std::array<double, 12> parameters{1.2, 2e-3, 0.08, 3e-5, 1e-4, 12, 30, 2e5, 25, 5e4, 0.02, 0.0};
inline constexpr std::array<double, 6> inputs{0.031, 0.42, -1.7, 12.5, -80.0, 310.0};

// On a shared machine the other load only ever adds time, so the fastest of
// the repetitions is the steadiest figure; it is reported beside the median.
inline double fastestOf(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}
}  // namespace bench

#define BLOCK_BENCHMARK(function) BENCHMARK(function)->ComputeStatistics("min", bench::fastestOf)
