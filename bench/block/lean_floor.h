// The floor of a sample on the lean host: what any implementation of the
// derivative call and the output call must do there. The formula with its
// squares as products, the thirteen array-service calls of the two method
// calls (two flag reads, eleven parameter reads), the input reads and the
// work, state and output writes. No entry calls: those are the host's.
#pragma once

#include <benchmark/benchmark.h>

#include "drive_formula.h"
#include "sfunction_record.h"

namespace lean {

// The two ways a caller reaches the services: a call of the function itself
// (from an executable a direct call, from a module built as the MEX file is
// a call through its global offset table), and a call through a pointer
// read from memory on every call.
struct DirectServices {
    static double* getPr(const mxArray* a) { return mxGetPr(a); }
    static double getScalar(const mxArray* a) { return mxGetScalar(a); }
};

template <class Services>
void runFloor(benchmark::State& state, SFunctionRecord& r, const mxArray* derivativeFlag,
              const mxArray* outputFlag) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Services::getScalar(derivativeFlag));
        const mxArray* const* h = r.dialogParams;
        const auto value = [&](int k) { return Services::getPr(h[k])[0]; };
        const DriveParameters p{value(0), value(1), value(2), value(3), value(4), value(5),
                                value(6), value(7), value(8), value(9), value(10)};
        const InputPortRecord* in = r.inputPorts;
        const double u[6] = {*in[0].signalPtrs[0], *in[1].signalPtrs[0], *in[2].signalPtrs[0],
                             *in[3].signalPtrs[0], *in[4].signalPtrs[0], *in[5].signalPtrs[0]};
        r.realWork[0] = driveVoltage(p, u);
        r.stateDerivatives[0] = 0.0;
        benchmark::DoNotOptimize(Services::getScalar(outputFlag));
        r.outputPorts[0].signal[0] = r.realWork[0];
        benchmark::ClobberMemory();
    }
}

// The floor's loop as the module exports it.
using FloorLoop = void (*)(benchmark::State&, SFunctionRecord&, const mxArray*, const mxArray*);
inline constexpr const char* floorLoopSymbol = "leanFloorLoop";

}  // namespace lean
