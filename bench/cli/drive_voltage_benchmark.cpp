// Samples per second through the loaded MEX file, the CSV writer and reader,
// and whole runs of `drive-voltage run`, each beside the I/O floor on the
// same file in the same process: parsing seven doubles a row with
// std::from_chars and printing eight with std::to_chars, nothing else. The
// runs take the thread count as their second argument; their figures are
// wall-clock times. bench/cli/run_cli_benchmarks.sh prints the ratios.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/plan_command.h"
#include "commands/run_command.h"
#include "driving/block_driver.h"
#include "files/buffered_output.h"
#include "files/drive_csv_writer.h"
#include "files/parameters_file.h"
#include "files/path_parts.h"
#include "files/trajectory_csv_reader.h"
#include "number_text.h"
#include "rest_to_rest_move.h"

namespace {

using namespace drive;

constexpr std::int64_t fileRows = 2'000'000;
const std::vector<std::int64_t> threadCounts = {1, 2, 4, 8, 15};

std::string exampleParametersPath() { return std::string(DRIVE_VOLTAGE_EXAMPLES) + "/params.json"; }

DriveParameters exampleParameters() { return loadParameters(exampleParametersPath(), {}); }

const platform::MexModule& module() {
    static const auto loaded = loadBlockModule(DRIVE_VOLTAGE_MEX);
    return *loaded;
}

std::string scratchPath(const std::string& name) {
    return temporaryFolder() + "/drive-voltage-bench-" + std::to_string(::getpid()) + "-" + name;
}

// A trajectory CSV of `rows` samples of a smooth move, every number written
// with 17 significant digits (full precision, as %.17g writes them), once
// per size.
const std::string& trajectoryFile(std::int64_t rows) {
    static std::map<std::int64_t, std::string> files;
    auto& path = files[rows];
    if (!path.empty()) return path;
    path = scratchPath(std::to_string(rows) + ".csv");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
        BufferedOutput output(fd, path);
        output.write("t,z,z1,z2,z3,z4,z5\n");
        const RestToRestMove move(-0.25, 1.0, 1.0);
        RestToRestMoveSampler sampler(move, SampleStep(1.0 / static_cast<double>(rows + 1)), 1.0);
        TrajectorySample sample;
        sampler.next(sample);  // t = 0 and t = 1 are at rest, all zeros: leave them out
        for (std::int64_t row = 0; row < rows && sampler.next(sample); ++row) {
            char* cursor = output.reserve(7 * (maxNumberChars + 1));
            const auto put = [&](double value) {
                cursor = std::to_chars(cursor, cursor + maxNumberChars, value, std::chars_format::general, 17).ptr;
            };
            put(sample.t);
            for (double value : sample.z) {
                *cursor++ = ',';
                put(value);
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

// Each iteration writes a new output; the old one goes outside the timing.
void removeUntimed(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
}

// A run of the example parameters into a scratch output, on the thread
// count of the benchmark's second argument.
RunRequest runRequest(const benchmark::State& state, const std::string& outputName) {
    RunRequest request;
    request.files.parameters = exampleParametersPath();
    request.files.csv = scratchPath(outputName);
    request.files.mex = DRIVE_VOLTAGE_MEX;
    request.threads = static_cast<unsigned>(state.range(1));
    return request;
}

// The whole command once an iteration, each time into a fresh output; the
// benchmark's first argument is the number of rows.
void timeRuns(benchmark::State& state, const RunRequest& request) {
    for (auto _ : state) {
        removeUntimed(state, *request.files.csv);
        runCommand(request);
    }
    std::remove(request.files.csv->c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the file mapped, seven numbers a row read with from_chars, the
// seven and their sum printed with to_chars, the text written to a file.
void BM_IoFloor(benchmark::State& state) {
    const std::string& path = trajectoryFile(state.range(0));
    const std::string outPath = scratchPath("floor.csv");
    std::int64_t rows = 0;
    for (auto _ : state) {
        removeUntimed(state, outPath);
        const int in = ::open(path.c_str(), O_RDONLY);
        struct stat info {};
        ::fstat(in, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        const char* text = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0));
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        {
            BufferedOutput output(out, outPath);
            output.write("t,z,z1,z2,z3,z4,z5,V\n");
            const char* last = text + size;
            const char* cursor = static_cast<const char*>(std::memchr(text, '\n', size)) + 1;
            rows = 0;
            while (cursor < last) {
                double values[8];
                values[7] = 0.0;
                for (int column = 0; column < 7; ++column) {
                    cursor = std::from_chars(cursor, last, values[column]).ptr + 1;
                    values[7] += values[column];
                }
                char* put = output.reserve(8 * 33);
                for (int column = 0; column < 8; ++column) {
                    put = std::to_chars(put, put + 32, values[column]).ptr;
                    *put++ = column == 7 ? '\n' : ',';
                }
                output.commit(put);
                ++rows;
            }
            output.flush();
        }
        ::close(out);
        ::munmap(const_cast<char*>(text), size);
        ::close(in);
    }
    if (rows != state.range(0)) state.SkipWithError("the floor read the wrong number of rows");
    std::remove(outPath.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IoFloor)->Arg(fileRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// `drive-voltage run --input FILE -o OUT --threads K`, as the program runs
// it: the MEX file loaded, a block instance per thread, the file written
// whole. (Its memory is measured on the program itself: this process also
// maps the whole file for the floor.)
void BM_RunCsv(benchmark::State& state) {
    RunRequest request = runRequest(state, "run.csv");
    request.inputPath = trajectoryFile(state.range(0));
    timeRuns(state, request);
}
BENCHMARK(BM_RunCsv)
    ->ArgsProduct({{fileRows}, threadCounts})
    ->ArgNames({"rows", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same run with --check, beside the plain run at the same thread count:
// the forward model follows every row in order, on the thread that writes
// the rows.
void BM_RunCsvChecked(benchmark::State& state) {
    RunRequest request = runRequest(state, "checked.csv");
    request.inputPath = trajectoryFile(state.range(0));
    request.check = true;
    timeRuns(state, request);
}
BENCHMARK(BM_RunCsvChecked)
    ->ArgsProduct({{fileRows}, {1, 4, 8}})
    ->ArgNames({"rows", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The README's plan, the CSV written and the check's report printed as the
// program does.
void BM_PlanReadmeExample(benchmark::State& state) {
    PlanRequest request;
    request.move.emplace(std::string("0"), std::string("0.1"));
    request.limits = {"voltage=200", "current=30", "speed=10"};
    request.threads = std::string("1");
    request.quiet = true;
    request.files.parameters = exampleParametersPath();
    request.files.mex = DRIVE_VOLTAGE_MEX;
    request.files.csv = scratchPath("plan.csv");
    for (auto _ : state) {
        removeUntimed(state, *request.files.csv);
        planCommand(request);
    }
    std::remove(request.files.csv->c_str());
}
BENCHMARK(BM_PlanReadmeExample)->Unit(benchmark::kMillisecond)->UseRealTime();

// The built-in move to CSV (no reading).
void BM_RunMove(benchmark::State& state) {
    RunRequest request = runRequest(state, "move.csv");
    request.move = MoveRequest{"0", "1", "1"};
    request.step = numberText(1.0 / static_cast<double>(state.range(0) - 1));
    timeRuns(state, request);
}
BENCHMARK(BM_RunMove)
    ->ArgsProduct({{1 << 20}, {1, 8}})
    ->ArgNames({"rows", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::unique_ptr<SampleBatch> moveBatch() {
    auto batch = std::make_unique<SampleBatch>();
    const RestToRestMove move(0.0, 1.0, 1.0);
    RestToRestMoveSampler sampler(move, SampleStep(1.0 / static_cast<double>(SampleBatch::capacity + 1)), 1.0);
    SampleBatches source(sampler);
    source.nextBatch(*batch);
    for (std::size_t k = 0; k < batch->size; ++k) batch->voltages[k] = 100.0 * batch->inputs[k][3];
    return batch;
}

// One sample at a time, with an error exit around each call.
void BM_BlockThroughMex(benchmark::State& state) {
    BlockDriver block(module(), exampleParameters());
    const auto batch = moveBatch();
    std::size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(block.voltage(batch->inputs[index]));
        index = (index + 1) % batch->size;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockThroughMex);

// A batch under one error exit, as the runs drive it.
void BM_BlockBatchThroughMex(benchmark::State& state) {
    BlockDriver block(module(), exampleParameters());
    const auto batch = moveBatch();
    std::string failure;
    for (auto _ : state) {
        benchmark::DoNotOptimize(block.evaluate(*batch, failure));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch->size));
}
BENCHMARK(BM_BlockBatchThroughMex);

void BM_CsvWriter(benchmark::State& state) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    BufferedOutput output(devNull, "/dev/null");
    DriveCsvWriter writer(output);
    const auto batch = moveBatch();
    for (auto _ : state) writer.writeRows(*batch, batch->size);
    output.flush();
    ::close(devNull);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch->size));
}
BENCHMARK(BM_CsvWriter);

// The writer as a CSV run uses it: the trajectory's own text copied, V formatted.
void BM_CsvWriterCopyingText(benchmark::State& state) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    BufferedOutput output(devNull, "/dev/null");
    DriveCsvWriter writer(output);
    const auto batch = moveBatch();
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < batch->size; ++k) {
        std::string line = numberText(batch->times[k]);
        for (double value : batch->inputs[k]) line.append(",").append(numberText(value));
        lines.push_back(line);
    }
    for (std::size_t k = 0; k < batch->size; ++k) {
        std::size_t start = 0;
        for (std::size_t column = 0; column < 7; ++column) {
            const std::size_t comma = std::min(lines[k].find(',', start), lines[k].size());
            batch->texts[k][column] = std::string_view(lines[k]).substr(start, comma - start);
            start = comma + 1;
        }
        batch->textRuns[k] = lines[k];
    }
    for (auto _ : state) writer.writeRows(*batch, batch->size);
    output.flush();
    ::close(devNull);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch->size));
}
BENCHMARK(BM_CsvWriterCopyingText);

void BM_CsvReader(benchmark::State& state) {
    const std::string& path = trajectoryFile(state.range(0));
    const auto batch = std::make_unique<SampleBatch>();
    for (auto _ : state) {
        TrajectoryCsvReader reader(path);
        while (reader.nextBatch(*batch)) benchmark::DoNotOptimize(batch->inputs[0]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CsvReader)->Arg(fileRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
