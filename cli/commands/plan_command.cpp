/*
 * Plans the shortest move within the limits, then drives that move once more to write and check
 * it. planSetting turns the typed options into limits, parameters and a plant; planCommand passes
 * them to the search, whose callback reports progress from several threads. The duration found is
 * then sampled, run through the block and judged again before the plot and report are made.
 * Outputs are committed only after all this has succeeded, and the printed summary follows the
 * commit.
 */
#include "commands/plan_command.h"
#include "commands/plan_setting.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#include "commands/check_report.h"
#include "commands/command_files.h"
#include "commands/limits_exceeded.h"
#include "commands/option_values.h"
#include "commands/progress_terminal.h"
#include "commands/planned_run.h"
#include "driving/block_driver.h"
#include "driving/available_cores.h"
#include "driving/block_voltage.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/drive_report.h"
#include "files/parameters_file.h"
#include "files/run_outputs.h"
#include "plots/drive_plot.h"
#include "number_text.h"
#include "shortest_move.h"
#include "user_error.h"

namespace drive {
namespace {

// True when at least one limit is on something other than the tracking error. An empty list gives
// false, so a plan without limits is refused by the same test.
bool boundsTheDuration(const Limits& limits) {
    for (const Limit& limit : limits) {
        if (limit.signal != DriveSignal::trackingError) return true;
    }
    return false;
}

}  // namespace

// Settles what does not depend on the move itself. The order matters: the plant is loaded on top
// of the block's parameters, and the --max-error test needs both to tell whether they differ.
PlanSetting planSetting(const PlanRequest& request, RunOutputs& outputs) {
    PlanSetting setting;
    setting.limits = limitsFrom(request.limits, request.maxError);
    // Tested before the parameter files are read, so a missing limit is reported even when a file
    // is also wrong.
    if (!boundsTheDuration(setting.limits)) {
        throw UsageError("plan: give at least one --limit voltage=V, current=A, speed=RAD_PER_S, torque=NM, power=W, "
                         "acceleration=M_PER_S2 or rms_current=A; the tracking error alone does not bound the duration");
    }
    if (request.step) setting.step = stepOption(*request.step);
    if (request.until) {
        setting.until = numberOption("--until", *request.until);
        // Zero is accepted: an end time before the move's end is not an error here, only a
        // negative or non-finite one is.
        if (!std::isfinite(*setting.until) || *setting.until < 0.0) {
            throw UserError("--until " + *request.until + ": the end time must be finite and not negative");
        }
    }
    setting.threads = request.threads ? threadsOption(*request.threads) : availableCores();
    setting.parameters = loadParameters(request.files.parameters, request.overrides);
    requireVoltageCanBeFinite(setting.parameters);
    // The plan's moves are checked on the block's own parameters unless a
    // plant unlike the block is given.
    setting.plant = loadPlantParameters(setting.parameters, request.plantPath, request.plantOverrides);
    requireUsableForwardParameters(setting.plant, "plan");
    // On the block's own plant the voltage makes the mass follow z exactly:
    // what the check finds of |x - z| is rounding, which a bound
    // would turn into a duration that means nothing.
    if (request.maxError && !setting.plantDiffers()) {
        throw UsageError("--max-error " + *request.maxError + " bounds nothing here: on the block's own plant "
                         "the tracking error is only rounding; give it for a plant unlike the block");
    }
    setting.plantNote = plantUnlikeTheBlock(setting.parameters, setting.plant);
    if (request.plantPath) outputs.addInput(*request.plantPath, "plant parameters");
    return setting;
}

void planCommand(const PlanRequest& request) {
    // The two motions exclude each other and one of them is needed; the parser does not enforce
    // this, so it is settled here before anything is read.
    if (request.profilePath && request.move) throw UsageError("give either --move or --profile, not both");
    if (!request.profilePath && !request.move) {
        throw UsageError("--move FROM TO is required, or a profile to plan with --profile FILE.json");
    }
    // A profile takes its own path from here, and nothing below applies to it.
    if (request.profilePath) {
        planProfileCommand(request);
        return;
    }
    const double from = positionOption("--move FROM", request.move->first);
    const double to = positionOption("--move TO", request.move->second);
    // Compared as numbers, not as texts, so `--move 0.1 0.10` is refused too.
    if (from == to) {
        throw UserError("--move " + request.move->first + " " + request.move->second +
                        ": the move has no length to plan");
    }
    RunOutputs outputs;
    // Comes before the output files are opened, so a bad option or parameter file is reported
    // without touching them.
    const PlanSetting setting = planSetting(request, outputs);
    const DriveParameters& parameters = setting.parameters;
    const DriveParameters& plant = setting.plant;
    const Limits& limits = setting.limits;
    const std::string& plantNote = setting.plantNote;
    auto [csv, plot, report] = openCommandFiles(outputs, request.files);

    const auto module = loadBlockModule(request.files.mex);
    MovePlanRequest planRequest{parameters, from, to, limits, setting.step};
    // Set only when the plant differs, so otherwise the request keeps its default plant.
    if (setting.plantDiffers()) planRequest.plant = plant;
    planRequest.until = setting.until;
    planRequest.threads = setting.threads;
    // Reviews the grid through a sampler built just as the one that later writes the output, so
    // what is reviewed here is the grid the CSV gets.
    planRequest.beforeOutputGrid = [&](const RestToRestMove& move, const MoveGrid& grid) {
        const RestToRestMoveSampler sampler(move, grid.step, grid.until);
        reviewPlannedGrid(sampler.grid(), "move", move.duration(), setting.until, csv);
    };
    // The search checks moves on several threads: the count and the
    // shortest feasible duration are kept under one lock, held only as long
    // as it takes to note them and redraw.
    ProgressLine progress(progressTerminal(request.quiet, outputs), {}, {"plan", "moves"});
    std::mutex tally;
    std::uint64_t checked = 0;
    // Starts at infinity so that the first feasible duration is taken. If 0.8, 0.9 and 0.6 s
    // arrive in that order and all are feasible, the detail changes at 0.8 and 0.6 only.
    double shortest = INFINITY;
    const MovePlan plan = planShortestMove(planRequest, BlockVoltageFactory(*module, parameters),
                                           [&](double duration, bool feasible) {
                                               const std::lock_guard<std::mutex> hold(tally);
                                               ++checked;
                                               if (feasible && duration < shortest) {
                                                   shortest = duration;
                                                   progress.setDetail("shortest feasible so far " +
                                                                      reportedFigure(duration) + " s");
                                               }
                                               progress.showDone(checked);
                                           });
    // Ends the progress line before either the error below or the run's own progress is shown.
    progress.finish();
    // Thrown before the commit, so a plan without an answer leaves no committed output.
    if (!plan.feasible) throw LimitsExceeded({"plan: " + std::string(noShortestDuration(plan.unbounded)) + ": " + plan.reason});

    // The move at that duration, through the block and the check as a run
    // makes it.
    const RestToRestMove move(from, to, plan.duration);
    RestToRestMoveSampler sampler(move, plan.grid.step, plan.grid.until);
    BlockDriver checkBlock(*module, parameters);
    BlockVoltage checkVoltage(checkBlock, move);
    // The check draws its voltage from checkBlock and refers to the move, so both must outlive it,
    // and the driver is terminated only after the run that uses the check is over.
    TrackingCheck check(plant, checkVoltage, {&move, limits});
    // The series is asked for only when there is a plot, and is dereferenced only under the same
    // condition below.
    const auto series = drivePlannedMotion(
        *module, parameters,
        {sampler, sampler.sampleCount(), check, plot != nullptr, progressTerminal(request.quiet, outputs)}, csv);
    checkBlock.terminate();
    // The search has already called this duration feasible, so a broken limit here is a
    // contradiction within the program. It is a plain runtime_error, not a LimitsExceeded, and it
    // comes before anything is committed.
    if (!allMet(check.report().verdicts(limits))) {
        throw std::runtime_error("the shortest move found breaks a limit on its output grid");
    }

    const std::string binding = std::string(signalName(plan.binding)) + " limit";
    if (plot) {
        const std::string title = "Shortest move from " + reportedFigure(from) + " m to " + reportedFigure(to) +
                                  " m within the limits: " + reportedFigure(plan.duration) + " s, bound by the " +
                                  binding;
        drawDrivePlot(*plot, *series, {title, limits, plantNote, check.report().verdicts(limits), std::nullopt});
    }
    if (report) writeReport(*report, planReport(plan, planRequest));
    outputs.commit();

    // When an output such as the CSV goes to standard output, the summary moves to standard error
    // so that the two do not mix.
    std::FILE* stream = outputs.anyOutputWritesTo(STDOUT_FILENO) ? stderr : stdout;
    for (const LimitVerdict& verdict : check.report().verdicts(limits)) {
        // Only the limit that sets the duration is printed here; the others are left to the check
        // report below.
        if (verdict.limit.signal != plan.binding) continue;
        const std::string unit(signalUnit(verdict.limit.signal));
        std::fprintf(stream, "plan: shortest duration %.9g s, bound by the %s %.9g %s (peak %.9g %s at t = %.9g s)\n",
                     plan.duration, binding.c_str(), verdict.limit.value, unit.c_str(), verdict.peak, unit.c_str(),
                     verdict.t);
    }
    std::fprintf(stream, "plan: %d moves checked; duration to a relative %g; %llu samples every %.9g s\n", plan.checks,
                 planRelativeTolerance, static_cast<unsigned long long>(sampler.sampleCount()), plan.grid.step.value());
    printCheckReport(stream, check.report(), VoltageBetweenSamples::block, limits, plantNote);
    finishPrintedResult(stream);
}

}  // namespace drive
