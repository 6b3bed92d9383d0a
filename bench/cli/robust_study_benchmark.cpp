// Samples per second of the robustness study through the loaded MEX file,
// at 1 to 8 threads, for the same study: the speed-up is the ratio of the
// rates. Beside it, in the same run, scipy.signal.lsim on the same plants
// and voltage (lsim_reference.py, on this process's cores): the Python
// engineer's tool, and what "fast" is measured against.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "driving/block_driver.h"
#include "driving/block_voltage.h"
#include "files/parameters_file.h"
#include "files/path_parts.h"
#include "forward_model.h"
#include "move_check.h"
#include "robustness_study.h"

namespace {

using namespace drive;

const platform::MexModule& module() {
    static const auto loaded = loadBlockModule(DRIVE_VOLTAGE_MEX);
    return *loaded;
}

// The README's study: 0.1 m in 1.2 s, until 1.6 s, every 1.2 ms, three
// parameters varied, 400 plants.
RobustnessRequest readmeStudy(unsigned threads) {
    RobustnessRequest request;
    request.block = loadParameters(std::string(DRIVE_VOLTAGE_EXAMPLES) + "/params.json", {});
    request.from = 0.0;
    request.to = 0.1;
    request.duration = 1.2;
    request.grid = {SampleStep::fromText("1.2e-3"), 1.6};
    request.variations = {{*parameterIndex("m"), 0.1}, {*parameterIndex("cbreak"), 0.05},
                          {*parameterIndex("K"), 0.02}};
    request.limits = {{DriveSignal::current, 30.0}, {DriveSignal::trackingError, 0.005}};
    request.samples = 400;
    request.seed = 1;
    request.threads = threads;
    return request;
}

double lsimPlantsPerSecond = 0.0;

void BM_RobustStudy(benchmark::State& state) {
    const RobustnessRequest request = readmeStudy(static_cast<unsigned>(state.range(0)));
    const BlockVoltageFactory voltage(module(), request.block);
    for (auto _ : state) benchmark::DoNotOptimize(runRobustnessStudy(request, voltage));
    const double rate = static_cast<double>(state.iterations() * request.samples);
    state.counters["samples_per_s"] = benchmark::Counter(rate, benchmark::Counter::kIsRate);
    // Per thread, as a multiple of lsim's plants per second on one core.
    if (lsimPlantsPerSecond > 0.0) {
        state.counters["per_thread_x_lsim"] =
            benchmark::Counter(rate / state.range(0) / lsimPlantsPerSecond, benchmark::Counter::kIsRate);
    }
}

// The same plants by lsim: the model's A, b and c and the initial state of
// each, the block's V at the study's samples on a uniform grid (lsim's own
// condition for its exact discretisation; the grid's end at 1.6 s is left
// out), written once to a scratch file for the script.
void BM_LsimSamePlants(benchmark::State& state) {
    const RobustnessRequest request = readmeStudy(1);
    const RestToRestMove move(request.from, request.to, request.duration);
    const auto source = BlockVoltageFactory(module(), request.block).forMove(move);
    const SampledMoveVoltage sampled = sampleMoveVoltage(*source, move, request.grid);
    nlohmann::json study;
    for (std::size_t k = 0; k < sampled.samples.size(); ++k) {
        const double t = sampled.samples[k].t;
        if (k > 0 && std::abs((t - sampled.samples[k - 1].t) / request.grid.step.value() - 1.0) > 1e-9) break;
        study["t"].push_back(t);
        study["z"].push_back(sampled.samples[k].z[0]);
        study["v"].push_back(sampled.voltages[k]);
    }
    for (std::uint64_t sample = 0; sample < request.samples; ++sample) {
        const DriveParameters plant = drawnPlant(request, sample);
        const LinearForwardModel model = linearForwardModel(plant);
        nlohmann::json entry;
        for (std::size_t row = 0; row < forwardStateCount; ++row) {
            entry["A"].push_back(std::vector<double>(model.A.begin() + row * forwardStateCount,
                                                     model.A.begin() + (row + 1) * forwardStateCount));
        }
        entry["b"] = model.b;
        entry["c"] = model.c;
        entry["y0"] = consistentState(plant, sampled.samples.front().z);
        study["plants"].push_back(entry);
    }
    const std::string path = temporaryFolder() + "/drive-voltage-bench-" + std::to_string(::getpid()) + "-lsim.json";
    std::ofstream(path) << study;
    const std::string command = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 " +
                                std::string(DRIVE_VOLTAGE_BENCH_DIR) + "/lsim_reference.py " + path;
    for (auto _ : state) {
        std::FILE* pipe = ::popen(command.c_str(), "r");
        double rate = 0.0, worst = 0.0;
        const bool read = pipe && std::fscanf(pipe, "%lf %lf", &rate, &worst) == 2;
        if (pipe) ::pclose(pipe);
        if (!read) {
            state.SkipWithError("lsim_reference.py gave no rate (is Debian's python3-scipy installed?)");
            break;
        }
        lsimPlantsPerSecond = rate;
        state.counters["plants_per_s"] = rate;
        state.counters["worst_error_m"] = worst;
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_LsimSamePlants)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RobustStudy)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
