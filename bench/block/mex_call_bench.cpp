// 2. A derivative call and an output call through the loaded MEX file, as
// the host makes them (HostSession), and broken down: the same two calls as
// raw entry calls (what HostSession does without its bookkeeping), and as
// direct calls of mexFunction without the entry call's error exit (only
// sound because these calls never raise). 4. The command-line sizes call
// with twelve parameters.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_values.h"
#include "host_session.h"
#include "mex_entry.h"
#include "mex_loader.h"

namespace {

platform::MexModule& module() {
    static platform::MexModule loaded(MEX_FILE_PATH);
    return loaded;
}

std::vector<platform::ArrayPtr> parameterArrays() {
    std::vector<platform::ArrayPtr> params;
    for (double value : bench::parameters) params.push_back(platform::makeDoubleScalar(value));
    return params;
}

struct StartedSession {
    platform::HostSession session{module().entry(), module().baseName(), parameterArrays()};
    StartedSession() {
        if (!session.initializeSizes().sizes || session.errorStatus() != nullptr) std::abort();
        session.initializeSampleTimes();
        session.setInputs(bench::inputs);
    }
};

void DerivativeAndOutputCall(benchmark::State& state) {
    StartedSession started;
    platform::HostSession& session = started.session;
    for (auto _ : state) {
        session.derivatives();
        session.outputs();
    }
    benchmark::DoNotOptimize(session.output());
}
BLOCK_BENCHMARK(DerivativeAndOutputCall);

// What HostSession::methodCall hands to the entry, prepared once.
struct RawMethodCall {
    platform::ArrayPtr empty = platform::makeEmptyDouble();
    platform::ArrayPtr flag = platform::makeDoubleScalar(0);
    double* flagValue = mxGetPr(flag.get());
    const mxArray* prhs[4];
    mxArray* plhs[2];
    explicit RawMethodCall(SFunctionRecord& record)
        : prhs{empty.get(), empty.get(), empty.get(), flag.get()},
          plhs{nullptr, reinterpret_cast<mxArray*>(&record)} {}
};

void DerivativeAndOutputRawEntryCalls(benchmark::State& state) {
    StartedSession started;
    RawMethodCall call(started.session.record());
    const platform::MexFunction entry = module().entry();
    for (auto _ : state) {
        *call.flagValue = 106;
        benchmark::DoNotOptimize(platform::callEntry(entry, -1, call.plhs, 4, call.prhs));
        *call.flagValue = 104;
        benchmark::DoNotOptimize(platform::callEntry(entry, -1, call.plhs, 4, call.prhs));
    }
}
BLOCK_BENCHMARK(DerivativeAndOutputRawEntryCalls);

void DerivativeAndOutputDirectMexFunction(benchmark::State& state) {
    StartedSession started;
    RawMethodCall call(started.session.record());
    const platform::MexFunction entry = module().entry();
    for (auto _ : state) {
        *call.flagValue = 106;
        entry(-1, call.plhs, 4, call.prhs);
        *call.flagValue = 104;
        entry(-1, call.plhs, 4, call.prhs);
        benchmark::ClobberMemory();
    }
}
BLOCK_BENCHMARK(DerivativeAndOutputDirectMexFunction);

// The entry call's own cost (error exit, allocation bookkeeping) around an
// entry that does nothing.
void doNothing(int, mxArray*[], int, const mxArray*[]) {}

void EntryCallOfEmptyFunction(benchmark::State& state) {
    mxArray* plhs[2] = {nullptr, nullptr};
    const mxArray* prhs[1] = {nullptr};
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::callEntry(doNothing, -1, plhs, 0, prhs));
    }
}
BLOCK_BENCHMARK(EntryCallOfEmptyFunction);

void CommandLineSizesCall(benchmark::State& state) {
    const std::vector<platform::ArrayPtr> params = parameterArrays();
    const platform::ArrayPtr empty = platform::makeEmptyDouble();
    const platform::ArrayPtr flag = platform::makeDoubleScalar(0);
    std::vector<const mxArray*> prhs{empty.get(), empty.get(), empty.get(), flag.get()};
    for (const auto& param : params) prhs.push_back(param.get());
    const platform::MexFunction entry = module().entry();
    for (auto _ : state) {
        mxArray* plhs[1] = {nullptr};
        const platform::EntryOutcome outcome = platform::callEntry(entry, 1, plhs, static_cast<int>(prhs.size()), prhs.data());
        if (outcome.raisedError || plhs[0] == nullptr) {
            state.SkipWithError("the sizes call failed");
            break;
        }
        platform::destroyArray(plhs[0]);
    }
}
BLOCK_BENCHMARK(CommandLineSizesCall);

}  // namespace
