/*
 * Turns the text options of a robustness study into a RobustnessRequest, runs it on several
 * threads and writes its CSV, plot, report and summary. The trajectory is settled first, because
 * its files must be known as inputs before the outputs are opened. A table is the exception: it is
 * driven through the block once the module is loaded, and the samples share the result. Worker
 * threads share with the command a counter and a lock for the progress line. Broken limits are
 * thrown last, after the outputs are committed and the summary is printed.
 */
#include "commands/command_files.h"
#include "commands/robust_command.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#include "commands/limits_exceeded.h"
#include "commands/option_values.h"
#include "commands/sampling_warnings.h"
#include "commands/progress_terminal.h"
#include "commands/saturation_option.h"
#include "commands/spread_option.h"
#include "driving/block_driver.h"
#include "driving/available_cores.h"
#include "driving/block_voltage.h"
#include "driving/driven_table.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/trajectory_csv_reader.h"
#include "motion_profile_file.h"
#include "profile_sampler.h"
#include "files/drive_report.h"
#include "files/parameters_file.h"
#include "files/robust_csv_writer.h"
#include "files/output_room.h"
#include "files/run_outputs.h"
#include "plots/robust_plot.h"
#include "limit_tally.h"
#include "number_text.h"
#include "parallel_indices.h"
#include "robustness_study.h"
#include "user_error.h"

namespace drive {
namespace {

// Upper bound for --samples; the lower bound, 1, stands where the option is read.
constexpr std::uint64_t mostSamples = 10'000'000;

// Summary and violation lines share this rounding to six significant figures.
std::string figure(double value) {
    return significantFigures(value, 6);
}

// `offered` is what --threads asked for or, without it, the cores; a study
// of fewer samples runs on fewer threads, and says why.
std::string threadsText(const RobustnessRequest& request, const std::optional<std::string>& asked) {
    // With 3 samples and 8 cores, where 3 threads are used, the text reads "on 3 threads (one per
    // sample; 8 cores)"; had the user typed --threads 8, the bracket would name that option
    // instead.
    const unsigned used = threadsForIndices(request.samples, request.threads);
    std::string text = "on " + std::to_string(used) + (used == 1 ? " thread" : " threads");
    if (used < request.threads) {
        text += " (one per sample; " +
                (asked ? "--threads " + *asked : std::to_string(request.threads) + " cores") + ")";
    }
    return text;
}

// The rate divides the samples by the seconds measured around the study alone, so 200 samples in 4
// s print as 50 samples/s.
void printSummary(std::FILE* stream, const RobustnessRequest& request, const std::optional<std::string>& threadsAsked,
                  const RobustnessResult& result, const FigureDistributions& distributions, double seconds) {
    std::fprintf(stream, "robust: %llu sample%s, seed %llu, %s in %.3g s (%.4g samples/s)\n",
                 static_cast<unsigned long long>(request.samples), request.samples == 1 ? "" : "s",
                 static_cast<unsigned long long>(request.seed),
                 threadsText(request, threadsAsked).c_str(), seconds, static_cast<double>(request.samples) / seconds);
    // The distributions are indexed by the numeric value of DriveSignal, with the energy and the
    // copper loss at indices of their own. Renumbering the signals therefore has to keep the two
    // in step.
    const auto at = [](DriveSignal signal) { return static_cast<std::size_t>(signal); };
    const struct {
        std::size_t figure;
        const char* label;
        const char* unit;
    } rows[] = {{at(DriveSignal::trackingError), "max tracking error |x - z|", "m"},
                {at(DriveSignal::voltage), "peak |V|", "V"},
                {at(DriveSignal::current), "peak |I|", "A"},
                {at(DriveSignal::speed), "peak |omega|", "rad/s"},
                {at(DriveSignal::torque), "peak torque |K I|", "N m"},
                {at(DriveSignal::power), "peak power |V I|", "W"},
                {at(DriveSignal::acceleration), "peak acceleration |v'|", "m/s^2"},
                {at(DriveSignal::rmsCurrent), "rms current over the run", "A"},
                {energyFigure, "energy delivered", "J"},
                {copperLossFigure, "copper loss", "J"}};
    for (const auto& [index, label, unitText] : rows) {
        const FigureDistribution& d = distributions[index];
        const std::string unit(unitText);
        std::fprintf(stream, "%s: p50 %s %s, p95 %s %s, max %s %s\n", label, figure(d.p50).c_str(), unit.c_str(),
                     figure(d.p95).c_str(), unit.c_str(), figure(d.max).c_str(), unit.c_str());
    }
    // Clipped time is no member of the distributions array; it is worked out from the result here,
    // and just for a study with an amplifier level.
    if (request.saturation) {
        const FigureDistribution d = clippedTimeDistribution(result);
        std::fprintf(stream, "amplifier clips at +-%s V: clipped time p50 %s s, p95 %s s, max %s s\n",
                     figure(*request.saturation).c_str(), figure(d.p50).c_str(), figure(d.p95).c_str(),
                     figure(d.max).c_str());
    }
}

// One line a limit that some sample broke, naming its worst sample.
std::vector<std::string> violations(const RobustnessRequest& request, const RobustnessResult& result) {
    // The lines follow the order of the requested limits. An empty list means that no sample broke
    // a limit, which is how the caller decides whether to throw.
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < request.limits.size(); ++index) {
        // The same index addresses the request's limits and each sample's verdicts, so both lists
        // must keep one order. The worst sample is used only after a zero count has been skipped.
        const auto [count, worst] = tallyLimit(result, index);
        if (count == 0) continue;
        const LimitVerdict& verdict = result.samples[worst].verdicts[index];
        const std::string unit(signalUnit(verdict.limit.signal));
        const std::string broken = std::string(signalName(verdict.limit.signal)) + " limit " +
                                   figure(verdict.limit.value) + " " + unit + " exceeded in " + std::to_string(count) +
                                   " of " + std::to_string(request.samples) + " samples: worst ";
        // An rms current is one figure for the whole run and has no moment of crossing, so its
        // line leaves out the time that the other limits give.
        if (verdict.limit.signal == DriveSignal::rmsCurrent) {
            lines.push_back(broken + figure(verdict.peak) + " " + unit + " over the run (sample " +
                            std::to_string(worst) + ")");
        } else {
            lines.push_back(broken + "peak " + figure(verdict.peak) + " " + unit + " (sample " +
                            std::to_string(worst) + "), first above the limit at t = " + figure(verdict.t) + " s");
        }
    }
    return lines;
}

// The study's trajectory, the move or the profile with its grid (a table
// is read once the block is loaded); the files it reads join the outputs'
// inputs.
void setTrajectory(const RobustRequest& request, RobustnessRequest& study, RunOutputs& outputs) {
    // Each has_value adds 0 or 1, so the sum is the number of trajectories given: 0 and anything
    // above 1 are refused, and exactly one source is left for the code below.
    const int trajectories = request.move.has_value() + request.profilePath.has_value() + request.inputPath.has_value();
    if (trajectories == 0) {
        throw UsageError("give a trajectory with --move FROM TO DURATION, --profile FILE.json or --input FILE.csv");
    }
    if (trajectories > 1) throw UsageError("give only one of --move, --profile and --input");
    if (request.inputPath) {
        // A table brings its own times, so neither option can apply. When both were typed, the
        // message names --step.
        if (request.step || request.until) {
            throw UsageError(std::string(request.step ? "--step" : "--until") +
                             " applies to --move only (and --profile); a CSV trajectory has its own times");
        }
        outputs.addInput(*request.inputPath, "trajectory");
        // Returns with the grid and the duration unset; robustCommand fills in study.table later.
        return;
    }
    if (request.move) {
        const RestToRestMove move = moveFrom(*request.move);
        // The study keeps the parsed numbers, while the default step below goes back to the
        // duration's text.
        study.from = move.from();
        study.to = move.to();
        study.duration = move.duration();
    } else {
        outputs.addInput(*request.profilePath, "profile");
        study.profile = std::make_shared<const MotionProfile>(readMotionProfile(*request.profilePath));
        study.duration = study.profile->duration();
    }
    // The default step is a thousandth of the duration, of the duration as
    // typed for a move and as it reads for a profile, so that its times are
    // as exact as a typed step's: those of the step the report states.
    study.grid.step = request.step   ? stepOption(*request.step)
                      : request.move ? SampleStep::fromText(request.move->duration).timesPowerOfTen(-3)
                                     : SampleStep::thousandthOf(study.duration);
    // For a move of 1 s the defaults are a step of 0.001 s and an end at 1 s; --until 1.5 carries
    // the samples half a second past the end of the move.
    study.grid.until = request.until ? numberOption("--until", *request.until) : study.duration;
    // The grid's own checks (a negative --until, too many samples) and its
    // warnings before any work.
    if (study.profile) {
        // Built for its checks and its grid, then dropped; the study receives the step and the
        // end, not this sampler.
        const ProfileSampler sampler(*study.profile, study.grid.step, study.grid.until);
        warnOfSparseSampling("robust", sampler.grid(), "profile", study.duration);
    } else {
        const RestToRestMoveSampler sampler(RestToRestMove(study.from, study.to, study.duration), study.grid.step,
                                            study.grid.until);
        warnOfSparseSampling("robust", sampler.grid(), "move", study.duration);
    }
}

}  // namespace

// Options are read and the parameters checked before an output is opened, so a mistake there ends
// the command with no output touched. The trajectory comes first of all, since it registers the
// input files.
void robustCommand(const RobustRequest& request) {
    RobustnessRequest study;
    RunOutputs outputs;
    setTrajectory(request, study, outputs);
    study.variations = variationsFrom(request.vary);
    // Zero samples are refused here, so the summary has at least one sample behind its
    // percentiles.
    study.samples = wholeOption("--samples", request.samples, 1, mostSamples);
    // The whole unsigned 64-bit range is accepted, zero included.
    study.seed = wholeOption("--seed", request.seed, 0, UINT64_MAX);
    study.threads = request.threads ? threadsOption(*request.threads)
                                    : availableCores();
    study.limits = limitsFrom(request.limits, request.maxError);
    study.saturation = saturationFrom(request.saturate);
    study.block = loadParameters(request.files.parameters, request.overrides);
    // These three checks need the final parameters, after the overrides have been applied, and the
    // last one also needs the variations read above.
    requireVoltageCanBeFinite(study.block);
    requireUsableForwardParameters(study.block, "robust");
    requireUsableSpreads(study.variations, study.block);

    auto [csv, plot, report] = openCommandFiles(outputs, request.files);

    // sample, the drawn values, four figures (and the clipped time) and the verdict
    csv.requireRoomFor(leastTableBytes(study.samples, study.variations.size() + (study.saturation ? 7 : 6), 0.0));

    const auto module = loadBlockModule(request.files.mex);
    // The table goes through one block instance a single time; the samples then read the shared
    // constant result instead of driving the file again.
    if (request.inputPath) {
        TrajectoryCsvReader reader(*request.inputPath);
        BlockDriver block(*module, study.block);
        study.table = std::make_shared<const DrivenTable>(
            driveTable(reader, block, VoltageVerdict(study.block, false), reader.name()));
        // Asked after the drive, when the rows have been read.
        if (reader.derivativeMisfit()) warnOfMisfit("robust", reader.name(), *reader.derivativeMisfit());
    }
    // The clock starts after the module is loaded and a table is driven, so the printed rate
    // covers the samples alone. A steady clock is not moved by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    // The samples finish on the study's threads; whichever finds the line
    // free draws it, the others go on with their work.
    ProgressLine progress(progressTerminal(request.quiet, outputs), {study.samples, {}}, {"robust", "samples"});
    std::atomic<std::uint64_t> done{0};
    std::mutex drawing;
    // The voltage factory is a temporary that lives until this call returns, so nothing in the
    // result may refer to it.
    const RobustnessResult result = runRobustnessStudy(study, BlockVoltageFactory(*module, study.block), [&] {
        // Counted before the lock is tried, so a thread that finds the line busy still has its
        // sample included in a later drawing.
        done.fetch_add(1);
        // try_to_lock never waits: a busy line costs a worker nothing but a skipped drawing.
        const std::unique_lock<std::mutex> turn(drawing, std::try_to_lock);
        if (turn) progress.showDone(done.load());
    });
    progress.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Computed once, so that the plot, the report and the summary show the same percentiles.
    const FigureDistributions distributions = figureDistributions(result);
    writeRobustCsv(csv.stream(), study, result);
    if (plot) drawRobustPlot(*plot, study, result, distributions);
    if (report) writeReport(*report, robustReport(result, distributions, study));
    // Commits after the CSV, plot and report are written and before the violations can throw.
    outputs.commit();

    // The summary gives way to an output on standard output and goes to standard error instead.
    std::FILE* stream = outputs.anyOutputWritesTo(STDOUT_FILENO) ? stderr : stdout;
    printSummary(stream, study, request.threads, result, distributions, seconds);
    finishPrintedResult(stream);
    // Each broken limit has its own line in the exception, and a study that kept them all returns
    // normally.
    if (auto lines = violations(study, result); !lines.empty()) throw LimitsExceeded(std::move(lines));
}

}  // namespace drive
