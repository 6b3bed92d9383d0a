// Samples per second through the loaded MEX file, the CSV writer and reader,
// and a whole run from CSV to CSV. The end-to-end cases also report the
// process's peak resident memory, which must not grow with the row count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "driving/block_driver.h"
#include "files/buffered_output.h"
#include "files/drive_csv_writer.h"
#include "files/parameters_file.h"
#include "driving/drive_pipeline.h"
#include "number_text.h"
#include "rest_to_rest_move.h"
#include "files/trajectory_csv_reader.h"

namespace {

using namespace drive;

DriveParameters exampleParameters() {
    return loadParameters(std::string(DRIVE_VOLTAGE_EXAMPLES) + "/params.json", {});
}

const platform::MexModule& module() {
    static const auto loaded = loadBlockModule(DRIVE_VOLTAGE_MEX);
    return *loaded;
}

std::string scratchPath(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/drive-voltage-bench-" + std::to_string(::getpid()) +
           "-" + name;
}

// A trajectory CSV of `rows` samples of a smooth move, written once per size.
const std::string& trajectoryFile(std::int64_t rows) {
    static std::map<std::int64_t, std::string> files;
    auto& path = files[rows];
    if (!path.empty()) return path;
    path = scratchPath(std::to_string(rows) + ".csv");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
        BufferedOutput output(fd, path);
        output.write("t,z,z1,z2,z3,z4,z5\n");
        const RestToRestMove move(0.0, 1.0, 1.0);
        RestToRestMoveSampler sampler(move, 1.0 / static_cast<double>(rows - 1), 1.0);
        TrajectorySample sample;
        while (sampler.next(sample)) {
            char* cursor = output.reserve(7 * (maxNumberChars + 1));
            cursor = writeNumber(cursor, sample.t);
            for (double value : sample.z) {
                *cursor++ = ',';
                cursor = writeNumber(cursor, value);
            }
            *cursor++ = '\n';
            output.commit(cursor);
        }
        output.flush();
    }
    ::close(fd);
    std::atexit([] {
        for (const auto& [count, file] : files) std::remove(file.c_str());
    });
    return path;
}

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::vector<TrajectorySample> moveSamples(std::size_t count) {
    const RestToRestMove move(0.0, 1.0, 1.0);
    RestToRestMoveSampler sampler(move, 1.0 / static_cast<double>(count - 1), 1.0);
    std::vector<TrajectorySample> samples;
    TrajectorySample sample;
    while (sampler.next(sample)) samples.push_back(sample);
    return samples;
}

void BM_BlockThroughMex(benchmark::State& state) {
    BlockDriver block(module(), exampleParameters());
    const auto samples = moveSamples(4096);
    std::size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(block.voltage(samples[index].z));
        index = (index + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockThroughMex);

void BM_CsvWriter(benchmark::State& state) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    BufferedOutput output(devNull, "/dev/null");
    DriveCsvWriter writer(output);
    const auto samples = moveSamples(4096);
    std::size_t index = 0;
    for (auto _ : state) {
        writer.writeRow(samples[index], 100.0 * samples[index].z[3]);
        index = (index + 1) & 4095;
    }
    output.flush();
    ::close(devNull);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CsvWriter);

// The writer as a CSV run uses it: the trajectory's own text copied, V formatted.
void BM_CsvWriterCopyingText(benchmark::State& state) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    BufferedOutput output(devNull, "/dev/null");
    DriveCsvWriter writer(output);
    const auto samples = moveSamples(4096);
    std::vector<std::string> lines;
    for (const auto& sample : samples) {
        std::string line = numberText(sample.t);
        for (double value : sample.z) line.append(",").append(numberText(value));
        lines.push_back(line);
    }
    std::vector<std::array<std::string_view, 7>> texts;
    for (const std::string& line : lines) {
        std::array<std::string_view, 7> text{};
        std::size_t start = 0;
        for (std::size_t column = 0; column < 7; ++column) {
            const std::size_t comma = std::min(line.find(',', start), line.size());
            text[column] = std::string_view(line).substr(start, comma - start);
            start = comma + 1;
        }
        texts.push_back(text);
    }
    std::size_t index = 0;
    for (auto _ : state) {
        writer.writeRow(samples[index], texts[index], 100.0 * samples[index].z[3]);
        index = (index + 1) & 4095;
    }
    output.flush();
    ::close(devNull);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CsvWriterCopyingText);

void BM_CsvReader(benchmark::State& state) {
    const std::string& path = trajectoryFile(state.range(0));
    for (auto _ : state) {
        TrajectoryCsvReader reader(path);
        TrajectorySample sample;
        while (reader.next(sample)) benchmark::DoNotOptimize(sample);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CsvReader)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// What `drive-voltage run --input FILE -o OUT` does, file to file; with the
// second argument 1, with the per-sample stages the program always has (the
// verdict on V and a progress line, here one that draws nothing).
void BM_EndToEndCsv(benchmark::State& state) {
    const std::string& path = trajectoryFile(state.range(0));
    const std::string outPath = scratchPath("out.csv");
    const DriveParameters parameters = exampleParameters();
    const bool asTheProgram = state.range(1) != 0;
    for (auto _ : state) {
        const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        {
            BufferedOutput output(fd, outPath);
            DriveCsvWriter writer(output);
            TrajectoryCsvReader reader(path);
            BlockDriver block(module(), parameters);
            const VoltageVerdict verdict(parameters, false);
            ProgressLine progress(-1, {});
            PipelineStages stages;
            if (asTheProgram) {
                stages.verdict = &verdict;
                stages.progress = &progress;
            }
            benchmark::DoNotOptimize(runDrivePipeline(reader, block, writer, stages));
            output.flush();
        }
        ::close(fd);
    }
    std::remove(outPath.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_EndToEndCsv)
    ->Args({1 << 18, 0})
    ->Args({1 << 22, 0})
    ->Args({1 << 22, 1})
    ->Unit(benchmark::kMillisecond);

// The built-in move to CSV (no reading).
void BM_EndToEndMove(benchmark::State& state) {
    const std::string outPath = scratchPath("move.csv");
    const DriveParameters parameters = exampleParameters();
    const auto rows = state.range(0);
    for (auto _ : state) {
        const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        {
            BufferedOutput output(fd, outPath);
            DriveCsvWriter writer(output);
            RestToRestMoveSampler sampler(RestToRestMove(0, 1, 1), 1.0 / static_cast<double>(rows - 1), 1.0);
            BlockDriver block(module(), parameters);
            benchmark::DoNotOptimize(runDrivePipeline(sampler, block, writer));
            output.flush();
        }
        ::close(fd);
    }
    std::remove(outPath.c_str());
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_EndToEndMove)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
