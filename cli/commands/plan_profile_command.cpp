// plan --profile: each move segment's shortest duration, the dwells kept,
// and the planned profile written as run --check writes a profile.
#include <cstdio>
#include <mutex>
#include <unistd.h>

#include "commands/check_report.h"
#include "commands/command_files.h"
#include "commands/limits_exceeded.h"
#include "commands/plan_setting.h"
#include "commands/planned_run.h"
#include "commands/progress_terminal.h"
#include "driving/block_driver.h"
#include "driving/block_voltage.h"
#include "driving/progress_line.h"
#include "files/drive_report.h"
#include "motion_profile_file.h"
#include "number_text.h"
#include "plots/drive_plot.h"
#include "profile_sampler.h"
#include "profile_voltage.h"
#include "shortest_profile.h"

namespace drive {
namespace {

// The target position is looked up by segment.index in the request's own profile, so indices in
// the plan must match the segments as read. The last line dereferences plan.profile, which is why
// the caller rules out an infeasible plan first.
void printSegments(std::FILE* stream, const ProfilePlan& plan, const ProfilePlanRequest& request) {
    const auto& given = request.profile->segments();
    // Three cases are told apart in this order: a dwell, a move that was not planned because it
    // goes nowhere, and a planned move. The binding limit is read in the last case alone.
    for (const PlannedSegment& segment : plan.segments) {
        const std::string name = "segments[" + std::to_string(segment.index) + "]";
        if (!segment.isMove) {
            std::fprintf(stream, "plan: %s dwell %s s, kept\n", name.c_str(), reportedFigure(segment.duration).c_str());
        } else if (!segment.planned) {
            std::fprintf(stream, "plan: %s move to %s m goes nowhere; %s s kept\n", name.c_str(),
                         reportedFigure(given[segment.index].to).c_str(), reportedFigure(segment.duration).c_str());
        } else {
            std::fprintf(stream, "plan: %s move to %s m: shortest duration %s s, bound by the %s limit\n",
                         name.c_str(), reportedFigure(given[segment.index].to).c_str(),
                         reportedFigure(segment.duration).c_str(),
                         std::string(signalName(segment.binding)).c_str());
        }
    }
    // With a repeat of 1 the line says "1 cycle"; with 3 it says "3 cycles". The final figure is
    // the duration of the whole profile, beside the time of a single cycle.
    std::fprintf(stream, "plan: cycle time %s s; %llu cycle%s, %s s\n", reportedFigure(plan.cycleTime).c_str(),
                 static_cast<unsigned long long>(plan.profile->repeat()), plan.profile->repeat() == 1 ? "" : "s",
                 reportedFigure(plan.profile->duration()).c_str());
}

}  // namespace

// Runs in a fixed order: settings and input names, output files, the search, the replay of its
// answer through block and check, then the outputs and the printed result. Inputs are registered
// before the outputs are opened, so that no output may be a file the plan reads.
void planProfileCommand(const PlanRequest& request) {
    RunOutputs outputs;
    const PlanSetting setting = planSetting(request, outputs);
    outputs.addInput(*request.profilePath, "profile");
    auto [csv, plot, report] = openCommandFiles(outputs, request.files);

    ProfilePlanRequest planRequest{setting.parameters, std::nullopt,
                                   std::make_shared<const MotionProfile>(readMotionProfile(*request.profilePath)),
                                   setting.limits};
    // The plant stays unset when it equals the block's parameters, so the request itself tells
    // whether a different plant was asked for.
    if (setting.plantDiffers()) planRequest.plant = setting.plant;
    planRequest.step = setting.step;
    planRequest.until = setting.until;
    planRequest.threads = setting.threads;
    // The grid depends on durations that the search has yet to find, so its review is handed over
    // as a callback. The sampler here is built for its grid alone, and an exception from the
    // review ends the plan before the samples are written.
    planRequest.beforeOutputGrid = [&](const MotionProfile& profile, const MoveGrid& grid) {
        const ProfileSampler sampler(profile, grid.step, grid.until);
        reviewPlannedGrid(sampler.grid(), "profile", profile.duration(), setting.until, csv);
    };

    // The module is declared ahead of the voltage factory built on it and so is destroyed after
    // it.
    const auto module = loadBlockModule(request.files.mex);
    const BlockVoltageFactory voltages(*module, setting.parameters);
    // Moves are checked on the search's threads: counted under one lock.
    ProgressLine progress(progressTerminal(request.quiet, outputs), {}, {"plan", "moves"});
    // The lock covers both the count and the drawing, so a plain integer is enough and the numbers
    // shown never go backwards.
    std::mutex tally;
    std::uint64_t checked = 0;
    // Both arguments of the callback are ignored: a move counts as checked whatever came of it.
    const ProfilePlan plan = planShortestProfile(planRequest, voltages, [&](double, bool) {
        const std::lock_guard<std::mutex> hold(tally);
        progress.showDone(++checked);
    });
    // This line is closed before drivePlannedMotion opens its own for the samples on the same
    // terminal.
    progress.finish();
    // Leaves before plan.profile is dereferenced and before the outputs are committed.
    if (!plan.feasible) throw LimitsExceeded({"plan: " + std::string(noShortestDuration(plan.unbounded)) + " for " + plan.reason});

    // The planned profile through the block and the check as a run makes it.
    const MotionProfile& profile = *plan.profile;
    ProfileSampler sampler(profile, plan.grid.step, plan.grid.until);
    ProfileVoltage checkVoltage(profile, voltages);
    // The check models the plan's plant, while the voltage comes from the block's parameters. Its
    // report is read below for the plot, the printed result and the verdict, so the drive has to
    // run first.
    TrackingCheck check(setting.plant, checkVoltage, {&profile, setting.limits});
    const auto series = drivePlannedMotion(*module, setting.parameters,
                                           {sampler, sampler.sampleCount(), check, plot != nullptr,
                                            progressTerminal(request.quiet, outputs)},
                                           csv);

    // The series exists exactly when a plot was asked for, since the same pointer set the plot
    // flag of the drive.
    if (plot) {
        const std::string title = "Shortest cycle within the limits: " + reportedFigure(plan.cycleTime) + " s, " +
                                  std::to_string(profile.repeat()) + (profile.repeat() == 1 ? " cycle" : " cycles");
        drawDrivePlot(*plot, *series,
                      {title, setting.limits, setting.plantNote, check.report().verdicts(setting.limits), std::nullopt});
    }
    if (report) writeReport(*report, profilePlanReport(plan, planRequest));
    // The commit comes before the limit verdict at the end, whose exception must not cost the user
    // the files.
    outputs.commit();

    // When an output already goes to standard output, the text moves to standard error to stay out
    // of its rows.
    std::FILE* stream = outputs.anyOutputWritesTo(STDOUT_FILENO) ? stderr : stdout;
    printSegments(stream, plan, planRequest);
    std::fprintf(stream, "plan: %d moves checked; durations to a relative %g; %llu samples every %.9g s\n",
                 plan.checks, planRelativeTolerance, static_cast<unsigned long long>(sampler.sampleCount()),
                 plan.grid.step.value());
    printCheckReport(stream, check.report(), VoltageBetweenSamples::block, setting.limits, setting.plantNote);
    finishPrintedResult(stream);
    // Each move keeps the limits; should the whole profile not, through a
    // plant unlike the block, the outputs show where.
    requireLimitsMet(check.report().verdicts(setting.limits), check.report().peaks);
}

}  // namespace drive
