// The bare drive formula on the benchmark values. Both block benchmark
// programs time it, each with its own build of the formula beside the calls
// it is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_values.h"
#include "drive_formula.h"

namespace bench {

inline void timeDriveFormula(benchmark::State& state) {
    const auto& v = parameters;
    DriveParameters p{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]};
    double u[6];
    for (int k = 0; k < 6; ++k) u[k] = inputs[k];
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(u);
        benchmark::DoNotOptimize(driveVoltage(p, u));
    }
}

}  // namespace bench
