#include "commands/run_command.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "files/atomic_file.h"
#include "driving/block_driver.h"
#include "driving/block_voltage.h"
#include "driving/chunked_drive.h"
#include "files/buffered_output.h"
#include "commands/check_report.h"
#include "files/drive_csv_writer.h"
#include "files/parameters_file.h"
#include "driving/drive_pipeline.h"
#include "plots/gnuplot_runner.h"
#include "number_text.h"
#include "rest_to_rest_move.h"
#include "files/trajectory_csv_reader.h"
#include "user_error.h"

namespace drive {
namespace {

double numberOption(const std::string& option, const std::string& text) {
    const auto value = parseNumber(text);
    if (!value) throw UserError(option + ": " + inQuotes(text) + " is not a number");
    return *value;
}

RestToRestMove moveFrom(const MoveRequest& request) {
    const double from = numberOption("--move FROM", request.from);
    const double to = numberOption("--move TO", request.to);
    const double duration = numberOption("--move DURATION", request.duration);
    if (!std::isfinite(from)) throw UserError("--move FROM " + request.from + ": the position must be finite");
    if (!std::isfinite(to)) throw UserError("--move TO " + request.to + ": the position must be finite");
    if (!std::isfinite(duration) || !(duration > 0.0)) {
        throw UserError("--move DURATION " + request.duration + ": the duration must be positive and finite");
    }
    return RestToRestMove(from, to, duration);
}

// Standard output, or a named file that appears only once the run is done.
class CsvDestination {
public:
    explicit CsvDestination(const std::optional<std::string>& path) {
        if (path && *path != "-") {
            file_ = std::make_unique<AtomicFile>(*path, "output");
            output_ = std::make_unique<BufferedOutput>(file_->fd(), inQuotes(*path));
        } else {
            output_ = std::make_unique<BufferedOutput>(STDOUT_FILENO, "standard output");
        }
    }
    BufferedOutput& output() { return *output_; }
    bool isStandardOutput() const { return file_ == nullptr; }
    void finish() {
        output_->flush();
        if (file_) file_->commit();
    }

private:
    std::unique_ptr<AtomicFile> file_;
    std::unique_ptr<BufferedOutput> output_;
};

}  // namespace

void runCommand(const RunRequest& request) {
    if (request.inputPath && request.move) throw UserError("run: give either --input or --move, not both");
    if (!request.inputPath && !request.move) {
        throw UserError("run: give a trajectory with --input FILE.csv or --move FROM TO DURATION");
    }
    if (request.inputPath && (request.step || request.until)) {
        throw UserError(std::string(request.step ? "--step" : "--until") +
                        " applies to --move only; a CSV trajectory has its own times");
    }
    if (request.move && !request.step) throw UserError("--move needs --step STEP, the time between samples");

    const DriveParameters parameters = loadParameters(request.parametersPath, request.overrides);

    // Everything the user can get wrong is looked at before any work is done.
    std::optional<RestToRestMove> move;
    std::optional<RestToRestMoveSampler> sampler;
    std::unique_ptr<TrajectoryCsvReader> reader;
    if (request.move) {
        move = moveFrom(*request.move);
        const double step = numberOption("--step", *request.step);
        const double until = request.until ? numberOption("--until", *request.until) : move->duration();
        sampler.emplace(*move, step, until);
    } else {
        reader = std::make_unique<TrajectoryCsvReader>(*request.inputPath);
    }
    std::unique_ptr<PlotJob> plot;
    if (request.plotPath) plot = std::make_unique<PlotJob>(*request.plotPath);
    CsvDestination destination(request.outputPath);

    const auto module = loadBlockModule(request.mexPath);
    DriveCsvWriter writer(destination.output());
    std::uint64_t samples = 0;
    std::unique_ptr<PlotSeries> series;
    std::unique_ptr<TrackingCheck> check;
    // The check follows the samples in order, and so does the plot: both
    // run on one thread, whatever --threads says.
    const unsigned threads = request.threads != 0 ? request.threads : availableCores();
    if (threads > 1 && !request.check && !plot) {
        ChunkedDrive drive(*module, parameters, threads, ChunkedDrive::Shape{});
        samples = reader ? drive.run(*reader, writer) : drive.run(*sampler, writer);
        if (samples == 0) throw UserError(request.inputPath.value_or("trajectory") + ": no samples after the header");
        destination.output().flush();
        drive.terminate();
    } else {
        BlockDriver block(*module, parameters);
        // The check needs the voltage between samples too: for the move, a
        // second instance of the block answers at the solver's times; for a
        // table, the samples' V is all there is.
        std::unique_ptr<BlockDriver> checkBlock;
        std::unique_ptr<VoltageSource> checkVoltage;
        if (request.check) {
            if (move) {
                checkBlock = std::make_unique<BlockDriver>(*module, parameters);
                checkVoltage = std::make_unique<BlockVoltage>(*checkBlock, *move);
            } else {
                checkVoltage = std::make_unique<LinearVoltage>();
            }
            check = std::make_unique<TrackingCheck>(parameters, *checkVoltage);
        }
        if (plot) series = std::make_unique<PlotSeries>(request.check);

        std::unique_ptr<SampleBatches> moveBatches;
        if (sampler) moveBatches = std::make_unique<SampleBatches>(*sampler);
        SampleBatchSource& batches = reader ? static_cast<SampleBatchSource&>(*reader) : *moveBatches;
        samples = runDrivePipeline(batches, block, writer, {check.get(), series.get()});
        if (samples == 0) throw UserError(request.inputPath.value_or("trajectory") + ": no samples after the header");
        destination.output().flush();
        block.terminate();
        if (checkBlock) checkBlock->terminate();
    }

    if (plot) plot->render(*series);
    if (plot) plot->commit();
    destination.finish();

    if (check) {
        std::FILE* reportStream = destination.isStandardOutput() ? stderr : stdout;
        printCheckReport(reportStream, check->report(),
                         move ? VoltageBetweenSamples::block : VoltageBetweenSamples::linear);
        std::fflush(reportStream);
    }
}

}  // namespace drive
