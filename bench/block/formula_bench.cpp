// 1. The bare drive formula. 3. The floor of a derivative call followed by
// an output call: the formula plus the array-service calls that those two
// calls cannot do without (the two flag reads and the eleven parameter
// reads, each an mxGetPr through the platform library's exported function),
// the input reads and the work, state and output writes, without a gateway.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_values.h"
#include "formula_timing.h"
#include "drive_formula.h"
#include "flag_value.h"
#include "mex_arrays.h"
#include "sfunction_record.h"

namespace {

constexpr int formulaParameters = 11;

BLOCK_BENCHMARK(bench::timeDriveFormula)->Name("DriveFormula");

void DerivativeAndOutputFloor(benchmark::State& state) {
    std::vector<platform::ArrayPtr> params;
    for (int k = 0; k < formulaParameters; ++k) params.push_back(platform::makeDoubleScalar(bench::parameters[k]));
    std::vector<const mxArray*> handles;
    for (const auto& param : params) handles.push_back(param.get());
    const platform::ArrayPtr derivativeFlag = platform::makeDoubleScalar(106);
    const platform::ArrayPtr outputFlag = platform::makeDoubleScalar(104);
    double inputValues[6];
    const double* inputPointers[6];
    for (int k = 0; k < 6; ++k) {
        inputValues[k] = bench::inputs[k];
        inputPointers[k] = &inputValues[k];
    }
    double realWork = 0;
    double stateDerivative = 0;
    double output = 0;
    const mxArray* const* h = handles.data();

    for (auto _ : state) {
        benchmark::DoNotOptimize(mxGetPr(derivativeFlag.get())[0]);
        const DriveParameters p{mxGetPr(h[0])[0], mxGetPr(h[1])[0], mxGetPr(h[2])[0], mxGetPr(h[3])[0],
                                mxGetPr(h[4])[0], mxGetPr(h[5])[0], mxGetPr(h[6])[0], mxGetPr(h[7])[0],
                                mxGetPr(h[8])[0], mxGetPr(h[9])[0], mxGetPr(h[10])[0]};
        const double u[6] = {*inputPointers[0], *inputPointers[1], *inputPointers[2],
                             *inputPointers[3], *inputPointers[4], *inputPointers[5]};
        realWork = driveVoltage(p, u);
        stateDerivative = 0.0;
        benchmark::DoNotOptimize(mxGetPr(outputFlag.get())[0]);
        output = realWork;
        benchmark::DoNotOptimize(stateDerivative);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}
BLOCK_BENCHMARK(DerivativeAndOutputFloor);

// Parts of the gap between the floor and the MEX calls: the gateway's
// method-call flag read (safe for any class) against the one mxGetPr that
// the floor counts.
void GatewayFlagRead(benchmark::State& state) {
    const platform::ArrayPtr flag = platform::makeDoubleScalar(106);
    const mxArray* handle = flag.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(handle);
        benchmark::DoNotOptimize(truncateToInt32(methodCallFlagValue(handle)));
    }
}
BLOCK_BENCHMARK(GatewayFlagRead);

void SingleMxGetPrFlagRead(benchmark::State& state) {
    const platform::ArrayPtr flag = platform::makeDoubleScalar(106);
    const mxArray* handle = flag.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(handle);
        benchmark::DoNotOptimize(mxGetPr(handle)[0]);
    }
}
BLOCK_BENCHMARK(SingleMxGetPrFlagRead);

}  // namespace
