#include "commands/plan_command.h"

#include <cstdio>
#include <unistd.h>

#include "commands/check_report.h"
#include "commands/command_files.h"
#include "commands/limits_exceeded.h"
#include "commands/option_values.h"
#include "commands/sampling_warnings.h"
#include "driving/block_driver.h"
#include "driving/block_voltage.h"
#include "driving/checked_drive.h"
#include "driving/voltage_verdict.h"
#include "files/drive_report.h"
#include "files/parameters_file.h"
#include "files/output_room.h"
#include "files/run_outputs.h"
#include "plots/drive_plot.h"
#include "number_text.h"
#include "shortest_move.h"
#include "user_error.h"

namespace drive {
namespace {

bool boundsTheDuration(const Limits& limits) {
    for (const Limit& limit : limits) {
        if (limit.signal != DriveSignal::trackingError) return true;
    }
    return false;
}

std::string figure(double value) {
    return significantFigures(value, 9);
}

}  // namespace

void planCommand(const PlanRequest& request) {
    const double from = positionOption("--move FROM", request.from);
    const double to = positionOption("--move TO", request.to);
    if (from == to) throw UserError("--move " + request.from + " " + request.to + ": the move has no length to plan");
    const Limits limits = limitsFrom(request.limits, request.maxError);
    if (!boundsTheDuration(limits)) {
        throw UsageError("plan: give at least one --limit voltage=V, current=A or speed=RAD_PER_S; the tracking "
                         "error alone does not bound the duration");
    }
    std::optional<SampleStep> step;
    if (request.step) step = stepOption(*request.step);
    const DriveParameters parameters = loadParameters(request.files.parameters, request.overrides);
    requireVoltageCanBeFinite(parameters);
    // The plan's moves are checked on the block's own parameters.
    const DriveParameters& plant = parameters;
    requireUsableForwardParameters(plant, "plan");
    // On the block's own plant the voltage makes the mass follow z exactly:
    // what the check finds of |x - z| is the solver's noise, which a bound
    // would turn into a duration that means nothing.
    if (request.maxError && differingParameters(parameters, plant).empty()) {
        throw UsageError("--max-error " + *request.maxError + " bounds nothing here: on the block's own plant "
                         "the tracking error is only the solver's noise; give it for a plant unlike the block");
    }
    const std::string plantNote = plantUnlikeTheBlock(parameters, plant);

    RunOutputs outputs;
    auto [csv, plot, report] = openCommandFiles(outputs, request.files);

    const auto module = loadBlockModule(request.files.mex);
    // The output grid's warnings and room before the plan is verified on it.
    const auto lookAtOutputGrid = [&csv](const RestToRestMove& move, const MoveGrid& grid) {
        const RestToRestMoveSampler sampler(move, grid.step, grid.until);
        warnOfSparseSampling("plan", sampler.grid(), "move", move.duration());
        constexpr std::size_t columns = 8;  // t, z..z5, V
        csv.requireRoomFor(leastTableBytes(sampler.sampleCount(), columns, sampler.grid().end()));
    };
    const MovePlanRequest planRequest{parameters, from, to, limits, step, lookAtOutputGrid};
    const MovePlan plan = planShortestMove(planRequest, BlockVoltageFactory(*module, parameters));
    if (!plan.feasible) throw LimitsExceeded({"plan: no duration works: " + plan.reason});

    // The move at that duration, through the block and the check as a run
    // makes it.
    const RestToRestMove move(from, to, plan.duration);
    RestToRestMoveSampler sampler(move, plan.grid.step, plan.grid.until);
    BlockDriver block(*module, parameters);
    BlockDriver checkBlock(*module, parameters);
    BlockVoltage checkVoltage(checkBlock, move);
    TrackingCheck check(plant, checkVoltage, {&move, limits});
    std::unique_ptr<PlotSeries> series;
    if (plot) series = std::make_unique<PlotSeries>(true);
    const VoltageVerdict verdict(parameters, false);
    CheckedCsvWriter writer(csv.stream(), false);
    SampleBatches batches(sampler);
    runCheckedDrive(batches, block, check, writer, {&verdict, series.get(), nullptr});
    block.terminate();
    checkBlock.terminate();
    if (!allMet(check.report().verdicts(limits))) {
        throw std::runtime_error("the shortest move found breaks a limit on its output grid");
    }

    const std::string binding = std::string(signalName(plan.binding)) + " limit";
    if (plot) {
        const std::string title = "Shortest move from " + figure(from) + " m to " + figure(to) +
                                  " m within the limits: " + figure(plan.duration) + " s, bound by the " + binding;
        drawDrivePlot(*plot, *series, {title, limits, plantNote});
    }
    if (report) writeReport(*report, planReport(plan, planRequest));
    outputs.commit();

    std::FILE* stream = outputs.anyOutputWritesTo(STDOUT_FILENO) ? stderr : stdout;
    for (const LimitVerdict& verdict : check.report().verdicts(limits)) {
        if (verdict.limit.signal != plan.binding) continue;
        const std::string unit(signalUnit(verdict.limit.signal));
        std::fprintf(stream, "plan: shortest duration %.9g s, bound by the %s %.9g %s (peak %.9g %s at t = %.9g s)\n",
                     plan.duration, binding.c_str(), verdict.limit.value, unit.c_str(), verdict.peak, unit.c_str(),
                     verdict.t);
    }
    std::fprintf(stream, "plan: %d moves checked; duration to a relative %g; %llu samples every %.9g s\n", plan.checks,
                 planRelativeTolerance, static_cast<unsigned long long>(sampler.sampleCount()), plan.grid.step.value());
    printCheckReport(stream, check.report(), VoltageBetweenSamples::block, limits, plantNote);
    std::fflush(stream);
}

}  // namespace drive
