// Samples per second of the robustness study through the loaded MEX file,
// at 1 to 8 threads, for the same study: the speed-up is the ratio of the
// rates. Each thread drives a block instance of its own.
#include <benchmark/benchmark.h>

#include "driving/block_driver.h"
#include "driving/block_voltage.h"
#include "files/parameters_file.h"
#include "robustness_study.h"

namespace {

using namespace drive;

const platform::MexModule& module() {
    static const auto loaded = loadBlockModule(DRIVE_VOLTAGE_MEX);
    return *loaded;
}

// The example move (0.1 m in 1 s) with 0.5 s of settling, sampled every
// millisecond, three parameters varied as in the README's study.
RobustnessRequest exampleStudy(unsigned threads) {
    RobustnessRequest request;
    request.block = loadParameters(std::string(DRIVE_VOLTAGE_EXAMPLES) + "/params.json", {});
    request.from = 0.0;
    request.to = 0.1;
    request.duration = 1.0;
    request.grid = {SampleStep::fromText("1e-3"), 1.5};
    request.variations = {{*parameterIndex("m"), 0.1}, {*parameterIndex("cbreak"), 0.05},
                          {*parameterIndex("K"), 0.02}};
    request.limits = {{DriveSignal::current, 50.0}, {DriveSignal::trackingError, 0.01}};
    // Dozens of samples a thread, so that the last ones to finish do not
    // leave the others idle for a noticeable part of the run.
    request.samples = 480;
    request.seed = 1;
    request.threads = threads;
    return request;
}

void BM_RobustStudy(benchmark::State& state) {
    const RobustnessRequest request = exampleStudy(static_cast<unsigned>(state.range(0)));
    const BlockVoltageFactory voltage(module(), request.block);
    for (auto _ : state) benchmark::DoNotOptimize(runRobustnessStudy(request, voltage));
    state.counters["samples_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * request.samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RobustStudy)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
