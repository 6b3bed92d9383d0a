#include "commands/run_command.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "driving/available_cores.h"
#include "driving/block_driver.h"
#include "driving/block_voltage.h"
#include "driving/chunked_drive.h"
#include "files/output_room.h"
#include "files/run_outputs.h"
#include "commands/check_report.h"
#include "commands/command_files.h"
#include "commands/limits_exceeded.h"
#include "commands/option_values.h"
#include "commands/sampling_warnings.h"
#include "driving/checked_drive.h"
#include "files/drive_report.h"
#include "files/drive_csv_writer.h"
#include "files/parameters_file.h"
#include "driving/drive_pipeline.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "plots/drive_plot.h"
#include "plots/gnuplot_runner.h"
#include "number_text.h"
#include "rest_to_rest_move.h"
#include "files/trajectory_csv_reader.h"
#include "user_error.h"

namespace drive {
namespace {

// Standard error, when the run may draw its progress line there: a
// terminal that none of the outputs goes to.
int progressTerminal(const RunRequest& request, const RunOutputs& outputs) {
    if (request.quiet || ::isatty(STDERR_FILENO) == 0 || outputs.anyOutputWritesTo(STDERR_FILENO)) return -1;
    return STDERR_FILENO;
}

}  // namespace

void runCommand(const RunRequest& request) {
    const std::string seeHelp = " (see drive-voltage run --help)";
    if (request.inputPath && request.move) throw UsageError("run: give either --input or --move, not both" + seeHelp);
    if (!request.inputPath && !request.move) {
        throw UsageError("run: give a trajectory with --input FILE.csv or --move FROM TO DURATION" + seeHelp);
    }
    if (request.inputPath && (request.step || request.until)) {
        throw UsageError(std::string(request.step ? "--step" : "--until") +
                         " applies to --move only; a CSV trajectory has its own times" + seeHelp);
    }
    if (request.move && !request.step) {
        throw UsageError("--move needs --step STEP, the time between samples" + seeHelp);
    }
    if (!request.check) {
        const char* checkOnly = request.signals                   ? "--signals"
                                : !request.limits.empty()         ? "--limit"
                                : request.maxError                ? "--max-error"
                                : request.plantPath               ? "--plant"
                                : !request.plantOverrides.empty() ? "--plant-set"
                                : request.files.report              ? "--report"
                                                                  : nullptr;
        if (checkOnly) throw UsageError(std::string(checkOnly) + " needs --check: it is about the forward model" + seeHelp);
    }

    const DriveParameters parameters = loadParameters(request.files.parameters, request.overrides);
    const DriveParameters plant = loadPlantParameters(parameters, request.plantPath, request.plantOverrides);
    const Limits limits = limitsFrom(request.limits, request.maxError);

    // Everything the user can get wrong is looked at before any work is done,
    // the outputs before the input is opened: none may be a file the run reads.
    RunOutputs outputs;
    if (request.plantPath) outputs.addInput(*request.plantPath, "plant parameters");
    if (request.inputPath) outputs.addInput(*request.inputPath, "trajectory");
    auto [csv, plot, report] = openCommandFiles(outputs, request.files);

    std::optional<RestToRestMove> move;
    std::optional<RestToRestMoveSampler> sampler;
    std::unique_ptr<TrajectoryCsvReader> reader;
    ProgressLine::Extent extent;
    if (request.move) {
        move = moveFrom(*request.move);
        const double until = request.until ? numberOption("--until", *request.until) : move->duration();
        sampler.emplace(*move, stepOption(*request.step), until);
        warnOfSparseSampling(*sampler, *move);
        constexpr std::size_t plainColumns = 8, signalColumns = 12;  // with V; x, I, omega, error
        csv.requireRoomFor(leastTableBytes(sampler->sampleCount(), request.signals ? signalColumns : plainColumns,
                                           sampler->grid().end()));
        extent.samples = sampler->sampleCount();
    } else {
        reader = std::make_unique<TrajectoryCsvReader>(*request.inputPath);
        reader->allowNonFinite(request.allowNonFinite);
        extent.fractionRead = [file = reader.get()] { return file->fractionRead(); };
    }
    const VoltageVerdict verdict(parameters, request.allowNonFinite);

    const auto module = loadBlockModule(request.files.mex);
    DriveCsvWriter writer(csv.stream());
    std::unique_ptr<TrackingCheck> check;
    std::unique_ptr<PlotSeries> series;
    ProgressLine progress(progressTerminal(request, outputs), extent);
    std::uint64_t samples = 0;
    const unsigned threads = request.threads != 0 ? request.threads : availableCores();
    if (threads > 1 && !request.check && !plot) {
        ChunkedDrive drive(*module, parameters, threads, ChunkedDrive::Shape{});
        const ChunkedStages stages{&verdict, &progress};
        samples = reader ? drive.run(*reader, writer, stages) : drive.run(*sampler, writer, stages);
        progress.finish();
        if (samples == 0) throw UserError(request.inputPath.value_or("trajectory") + ": no samples after the header");
        drive.terminate();
    } else {
        // The check and the plot follow the samples in order: they run on
        // one thread, whatever --threads says.
        BlockDriver block(*module, parameters);

        // The check needs the voltage between samples too: for the move, a
        // second instance of the block answers at the solver's times; for a
        // table, the samples' V is all there is.
        std::unique_ptr<BlockDriver> checkBlock;
        std::unique_ptr<VoltageSource> checkVoltage;
        // With a zero divisor V is not finite from the first sample on: the
        // verdict on that sample is the message, not the forward model's.
        if (request.check && !verdict.refusesEverySample()) {
            if (move) {
                checkBlock = std::make_unique<BlockDriver>(*module, parameters);
                checkVoltage = std::make_unique<BlockVoltage>(*checkBlock, *move);
            } else {
                checkVoltage = std::make_unique<LinearVoltage>();
            }
            // Between the samples of a move the model knows z, and so the error.
            check = std::make_unique<TrackingCheck>(plant, *checkVoltage,
                                                    TrackingCheckSetup{move ? &*move : nullptr, limits});
        }
        if (plot) series = std::make_unique<PlotSeries>(request.check);

        std::unique_ptr<SampleBatches> moveBatches;
        if (sampler) moveBatches = std::make_unique<SampleBatches>(*sampler);
        SampleBatchSource& batches = reader ? static_cast<SampleBatchSource&>(*reader) : *moveBatches;
        if (check) {
            CheckedCsvWriter checkedWriter(csv.stream(), request.signals);
            samples = runCheckedDrive(batches, block, *check, checkedWriter, {&verdict, series.get(), &progress});
        } else {
            samples = runDrivePipeline(batches, block, writer, {&verdict, series.get(), &progress});
        }
        progress.finish();
        if (samples == 0) throw UserError(request.inputPath.value_or("trajectory") + ": no samples after the header");
        block.terminate();
        if (checkBlock) checkBlock->terminate();
    }

    if (plot) drawDrivePlot(*plot, *series, {{}, limits});
    if (report && check) writeReport(*report, checkReport(check->report(), limits, parameters, plant));
    outputs.commit();

    if (check) {
        std::FILE* reportStream = outputs.anyOutputWritesTo(STDOUT_FILENO) ? stderr : stdout;
        printCheckReport(reportStream, check->report(),
                         move ? VoltageBetweenSamples::block : VoltageBetweenSamples::linear, limits);
        std::fflush(reportStream);
        // The outputs are whole either way; a broken limit is the run's verdict.
        requireLimitsMet(check->report().verdicts(limits), check->report().peaks);
    }
}

}  // namespace drive
