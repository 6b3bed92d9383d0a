#include "commands/run_command.h"

#include <cmath>
#include <cstdio>
#include <functional>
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
#include "commands/progress_terminal.h"
#include "commands/saturation_option.h"
#include "commands/option_values.h"
#include "commands/sampling_warnings.h"
#include "driving/checked_drive.h"
#include "driving/parallel_check.h"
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
#include "indexed_samples.h"
#include "motion_profile_file.h"
#include "profile_sampler.h"
#include "profile_voltage.h"
#include "files/trajectory_csv_reader.h"
#include "user_error.h"

namespace drive {
namespace {

// The option that keeps inf and nan in the input and V, which a refusal of
// one names: run's alone.
constexpr const char* keepingOption = "--allow-nonfinite";

// The fewest bytes of the run's table: t, z..z5 and V, and the check's x, I,
// omega and error with --signals.
std::uint64_t leastRunBytes(const SampleGrid& grid, bool signals) {
    constexpr std::size_t plainColumns = 8, signalColumns = 12;
    return leastTableBytes(grid.size(), signals ? signalColumns : plainColumns, grid.end());
}

// The plot's note: the plant's, then the amplifier's clipping.
std::string withSaturationNote(const std::string& plantNote, const std::optional<SaturationFigures>& saturation) {
    if (!saturation) return plantNote;
    const std::string clipping = "amplifier clips at ±" + numberText(saturation->level) + " V, for " +
                                 significantFigures(saturation->clippedTime, 4) + " s in all";
    return plantNote.empty() ? clipping : plantNote + "; " + clipping;
}

// The forward model of --check, with what gives it V between the samples:
// for a move an instance of the block of its own, for a profile one for
// each of its moves; for a table the samples' V is all there is, linear or
// held between them.
struct RunCheck {
    std::unique_ptr<BlockDriver> block;
    std::unique_ptr<BlockVoltageFactory> pieces;
    std::unique_ptr<VoltageSource> voltage;
    std::unique_ptr<FollowingModel> model;
};

RunCheck runCheck(const platform::MexModule& module, const DriveParameters& parameters, const DriveParameters& plant,
                  const Limits& limits, std::optional<double> saturation, const RestToRestMove* move,
                  const MotionProfile* profile, bool held) {
    RunCheck check;
    // Between the samples of a move or a profile the model knows z, and so the error.
    const ContinuousTrajectory* reference = nullptr;
    if (move) {
        check.block = std::make_unique<BlockDriver>(module, parameters);
        check.voltage = std::make_unique<BlockVoltage>(*check.block, *move);
        reference = move;
    } else if (profile) {
        check.pieces = std::make_unique<BlockVoltageFactory>(module, parameters);
        check.voltage = std::make_unique<ProfileVoltage>(*profile, *check.pieces);
        reference = profile;
    } else if (held) {
        check.voltage = std::make_unique<HeldVoltage>();
    } else {
        check.voltage = std::make_unique<LinearVoltage>();
    }
    check.model = followingModel(plant, *check.voltage, TrackingCheckSetup{reference, limits}, saturation);
    return check;
}

// For the workers of a checked run in chunks: each its own source of V
// inside a move's or a profile's steps, through `blocks`; none for a table.
std::function<std::unique_ptr<VoltageSource>()> insideSources(const BlockVoltageFactory& blocks,
                                                              const RestToRestMove* move, const MotionProfile* profile) {
    if (move) return [&blocks, move] { return blocks.forMove(*move); };
    if (profile) {
        return [&blocks, profile]() -> std::unique_ptr<VoltageSource> {
            return std::make_unique<ProfileVoltage>(*profile, blocks);
        };
    }
    return {};
}

}  // namespace

void runCommand(const RunRequest& request) {
    if (request.inputPath && request.move) throw UsageError("give either --input or --move, not both");
    if (request.profilePath && (request.inputPath || request.move)) {
        throw UsageError(std::string("give either --profile or ") + (request.move ? "--move" : "--input") +
                         ", not both");
    }
    if (!request.inputPath && !request.move && !request.profilePath) {
        throw UsageError("give a trajectory with --input FILE.csv or --move FROM TO DURATION (or --profile FILE.json)");
    }
    if (request.inputPath && (request.step || request.until)) {
        throw UsageError(std::string(request.step ? "--step" : "--until") +
                         " applies to --move only (and --profile); a CSV trajectory has its own times");
    }
    if (request.hold && *request.hold != "linear" && *request.hold != "zero") {
        throw UsageError("--hold " + *request.hold + ": give linear or zero");
    }
    if (request.hold && (request.move || request.profilePath)) {
        throw UsageError("--hold applies to a table; between the samples of a move or a profile V is the block's own");
    }
    if ((request.move || request.profilePath) && !request.step) {
        throw UsageError(std::string(request.move ? "--move" : "--profile") +
                         " needs --step STEP, the time between samples");
    }
    if (!request.check) {
        const char* checkOnly = request.signals                   ? "--signals"
                                : request.hold                    ? "--hold"
                                : request.saturate                ? "--saturate"
                                : !request.limits.empty()         ? "--limit"
                                : request.maxError                ? "--max-error"
                                : request.plantPath               ? "--plant"
                                : !request.plantOverrides.empty() ? "--plant-set"
                                : request.files.report              ? "--report"
                                                                  : nullptr;
        if (checkOnly) throw UsageError(std::string(checkOnly) + " needs --check: it is about the forward model");
    }

    const DriveParameters parameters = loadParameters(request.files.parameters, request.overrides);
    const DriveParameters plant = loadPlantParameters(parameters, request.plantPath, request.plantOverrides);
    const Limits limits = limitsFrom(request.limits, request.maxError);
    const std::optional<double> saturation = saturationFrom(request.saturate);

    // Everything the user can get wrong is looked at before any work is done,
    // the outputs before the input is opened: none may be a file the run reads.
    RunOutputs outputs;
    if (request.plantPath) outputs.addInput(*request.plantPath, "plant parameters");
    if (request.inputPath) outputs.addInput(*request.inputPath, "trajectory");
    if (request.profilePath) outputs.addInput(*request.profilePath, "profile");
    auto [csv, plot, report] = openCommandFiles(outputs, request.files);

    std::optional<RestToRestMove> move;
    std::optional<RestToRestMoveSampler> sampler;
    std::optional<MotionProfile> profile;
    std::optional<ProfileSampler> profileSampler;
    std::unique_ptr<TrajectoryCsvReader> reader;
    ProgressLine::Extent extent;
    if (request.move) {
        move = moveFrom(*request.move);
        const double until = request.until ? numberOption("--until", *request.until) : move->duration();
        sampler.emplace(*move, stepOption(*request.step), until);
        warnOfSparseSampling("run", sampler->grid(), "move", move->duration());
        csv.requireRoomFor(leastRunBytes(sampler->grid(), request.signals));
        extent.samples = sampler->sampleCount();
    } else if (request.profilePath) {
        profile.emplace(readMotionProfile(*request.profilePath));
        const double until = request.until ? numberOption("--until", *request.until) : profile->duration();
        profileSampler.emplace(*profile, stepOption(*request.step), until);
        warnOfSparseSampling("run", profileSampler->grid(), "profile", profile->duration());
        csv.requireRoomFor(leastRunBytes(profileSampler->grid(), request.signals));
        extent.samples = profileSampler->sampleCount();
    } else {
        reader = std::make_unique<TrajectoryCsvReader>(*request.inputPath);
        reader->allowNonFinite(request.allowNonFinite, keepingOption);
        extent.fractionRead = [file = reader.get()] { return file->fractionRead(); };
    }
    const VoltageVerdict verdict(parameters, request.allowNonFinite, keepingOption);

    const auto module = loadBlockModule(request.files.mex);
    DriveCsvWriter writer(csv.stream());
    std::unique_ptr<PlotSeries> series;
    ProgressLine progress(progressTerminal(request.quiet, outputs), extent);
    std::uint64_t samples = 0;
    const unsigned threads = request.threads != 0 ? request.threads : availableCores();

    // With a zero divisor V is not finite from the first sample on: the
    // verdict on that sample is the message, not the forward model's.
    RunCheck checked;
    if (request.check && !verdict.refusesEverySample()) {
        checked = runCheck(*module, parameters, plant, limits, saturation, move ? &*move : nullptr,
                           profile ? &*profile : nullptr, request.hold == "zero");
    }
    FollowingModel* check = checked.model.get();
    if (plot) series = std::make_unique<PlotSeries>(request.check);

    // The model and the plot follow the samples in order; on several
    // threads they do so as the chunks are committed, while the workers
    // drive and format the next ones. The signals' columns come from the
    // model: they are added to each chunk's rows as it is written.
    if (threads > 1) {
        ChunkedDrive drive(*module, parameters, threads, ChunkedDrive::Shape{});
        std::vector<ModelSignals> signals;
        CheckedCsvWriter signalsWriter(csv.stream(), true);
        SampleFollower follow;
        // The exact check runs on the workers as well; the clipped plant's
        // follows on the committing thread.
        std::unique_ptr<ParallelCheck> parallel;
        TrackingCheck* linear = check ? check->linearCheck() : nullptr;
        if (linear) {
            parallel = std::make_unique<ParallelCheck>(*linear, drive, series.get(), request.signals ? &signals : nullptr);
            follow = parallel->follower();
        } else if (check) {
            follow = checkFollower(*check, series.get(), request.signals ? &signals : nullptr);
        } else if (series) {
            follow = plotFollower(*series);
        }
        // The workers ask the block between a move's or a profile's samples
        // as well, each through an instance of its own.
        const BlockVoltageFactory insideBlocks(*module, parameters);
        ChunkedStages stages{&verdict, &progress, follow, {}, {}, {}, {}};
        if (check) stages.inside = insideSources(insideBlocks, move ? &*move : nullptr, profile ? &*profile : nullptr);
        if (parallel) {
            stages.prepare = [&](unsigned worker, std::size_t slot, const FollowedSamples& chunk, bool driven,
                                 OrderedWorkLater& later) { parallel->prepare(worker, slot, chunk, driven, later); };
        }
        if (check && request.signals) {
            stages.header = [&] { signalsWriter.writeHeader(); };
            stages.rows = [&](std::string_view rows) { signalsWriter.writeRowsWithSignals(rows, signals); };
        }
        if (reader) {
            samples = drive.run(*reader, writer, stages);
        } else if (sampler) {
            samples = drive.run(IndexedSamplesOf(*sampler), writer, stages);
        } else {
            samples = drive.run(IndexedSamplesOf(*profileSampler), writer, stages);
        }
        progress.finish();
        if (samples == 0) throw UserError((reader ? reader->name() : "trajectory") + ": no samples after the header");
        drive.terminate();
    } else {
        BlockDriver block(*module, parameters);
        std::unique_ptr<SampleBatches> moveBatches;
        if (sampler) moveBatches = std::make_unique<SampleBatches>(*sampler);
        if (profileSampler) moveBatches = std::make_unique<SampleBatches>(*profileSampler);
        SampleBatchSource& batches = reader ? static_cast<SampleBatchSource&>(*reader) : *moveBatches;
        if (check) {
            CheckedCsvWriter checkedWriter(csv.stream(), request.signals);
            const PipelineStages stages{&verdict, series.get(), &progress};
            // The linear plant's check is called as itself, at every sample.
            if (TrackingCheck* linear = check->linearCheck()) {
                samples = runCheckedDrive(batches, block, *linear, checkedWriter, stages);
            } else {
                samples = runCheckedDrive(batches, block, *check, checkedWriter, stages);
            }
        } else {
            samples = runDrivePipeline(batches, block, writer, {&verdict, series.get(), &progress});
        }
        progress.finish();
        if (samples == 0) throw UserError((reader ? reader->name() : "trajectory") + ": no samples after the header");
        block.terminate();
    }
    if (checked.block) checked.block->terminate();

    const std::string plantNote = check ? plantUnlikeTheBlock(parameters, plant) : std::string();
    if (reader && reader->derivativeMisfit()) warnOfMisfit("run", reader->name(), *reader->derivativeMisfit());
    if (plot) {
        drawDrivePlot(*plot, *series,
                      {{}, limits, withSaturationNote(plantNote, check ? check->report().saturation : std::nullopt),
                       check ? check->report().verdicts(limits) : std::vector<LimitVerdict>{}, saturation});
    }
    if (report && check) writeReport(*report, checkReport(check->report(), limits, parameters, plant));
    outputs.commit();

    if (check) {
        std::FILE* reportStream = outputs.anyOutputWritesTo(STDOUT_FILENO) ? stderr : stdout;
        printCheckReport(reportStream, check->report(),
                         move || profile          ? VoltageBetweenSamples::block
                         : request.hold == "zero" ? VoltageBetweenSamples::zero
                                                  : VoltageBetweenSamples::linear,
                         limits, plantNote);
        finishPrintedResult(reportStream);
        // The outputs are whole either way; a broken limit is the run's verdict.
        requireLimitsMet(check->report().verdicts(limits), check->report().peaks);
    }
}

}  // namespace drive
