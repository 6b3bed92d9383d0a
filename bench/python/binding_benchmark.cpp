// ns per row of the block as the Python module drives it (NativeBlock, one
// thread) and of the host's batch loop alone on the same rows.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "native_block.h"

namespace {

// A whole number of the 256-row batches used below, 1048576 / 256 = 4096, so the last batch ends
// exactly at the end of the rows. Another size must keep this, or that batch reads and writes past
// both vectors.
constexpr std::size_t rows = 1 << 20;

drive::DriveParameters exampleParameters() {
    drive::DriveParameters p;
    p.R = 2; p.L = 0.5; p.K = 0.25; p.J = 0.125; p.dvrot = 1; p.m = 3; p.dvtrans = 0.5;
    p.cgear = 4; p.i = 2; p.cbreak = 8; p.x0 = 0.5; p.xic = 0;
    return p;
}

const std::vector<std::array<double, 6>>& randomRows() {
    // Built on the first call, which both benchmarks make before their timing loop, then shared,
    // so that they see the same rows. The fixed seed repeats them from run to run of one build;
    // the standard leaves normal_distribution's algorithm open, so another library may draw
    // others.
    static const std::vector<std::array<double, 6>> values = [] {
        std::mt19937_64 random(1);
        std::normal_distribution<double> normal;
        std::vector<std::array<double, 6>> made(rows);
        for (auto& row : made) {
            for (double& value : row) value = normal(random);
        }
        return made;
    }();
    return values;
}

void BM_NativeBlock(benchmark::State& state) {
    pybinding::NativeBlock block(pybinding::loadModule(BLOCK_MEX), exampleParameters());
    const auto& values = randomRows();
    pybinding::SampleColumns columns;
    columns.rows = rows;
    for (std::size_t c = 0; c < 6; ++c) columns.column[c] = values.front().data() + c;
    std::vector<double> voltages(rows);
    for (auto _ : state) {
        block.voltages(columns, voltages.data(), static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(voltages.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
// Rated by wall time: the CPU time of the calling thread would not count work done on other
// threads.
BENCHMARK(BM_NativeBlock)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HostBatches(benchmark::State& state) {
    const auto module = pybinding::loadModule(BLOCK_MEX);
    drive::BlockDriver block(*module, exampleParameters());
    const auto& values = randomRows();
    std::vector<double> voltages(rows);
    std::string failure;
    for (auto _ : state) {
        for (std::size_t start = 0; start < rows; start += 256) {
            block.evaluate(values.data() + start, voltages.data() + start, 256, failure);
        }
        benchmark::DoNotOptimize(voltages.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_HostBatches)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
