// The shortest duration of the built-in rest-to-rest move that keeps the
// drive within every limit, on the block's own plant or on another.
//
// Feasibility of a duration T is decided by the full check of the move over
// [0, max(T, until)] (peaks between the samples included), so nothing is
// assumed of how the peaks depend on T. On a plant unlike the block the
// tracking error is not zero, and a later `until` takes in how the mass
// settles after the move: --max-error then holds over the move and its
// settling up to `until`. The search (duration_search.h)
//   1. rules out what no duration can fix: holding the mass at rest at FROM
//      or TO against the brake takes the voltage the block gives for it and
//      the current that voltage drives through the plant's resistance,
//      whatever the duration;
//   2. brackets: from 1 s it doubles T until a move is feasible, or halves
//      it while it stays feasible; should no doubling up to about 1e9 s be
//      feasible, it scans the durations between them, from 0.25 s up in
//      steps of 2^(1/8), before it gives up;
//   3. scans down from the smallest feasible T found in steps of 2^(1/8)
//      (9 %) until two octaves in a row fail, so that a feasible band below
//      a failing duration is not jumped over;
//   4. bisects between the smallest feasible T and the failing one below it
//      to a relative width of 1e-6;
//   5. verifies the answer on the output's own sample grid, lengthening it by
//      the tolerance should that grid disagree, and should that not do (its
//      steps too long for the plant's fastest mode), finding the shortest
//      duration above it on that grid.
// Steps 2 (but its doublings) to 4 check the durations they may go on to on
// `threads` threads at once, with the same answer for every number of threads.
// The binding limit is the one violated most (peak / limit) just below the
// answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "duration_search.h"
#include "move_check.h"
#include "number_text.h"
#include "sample_step.h"
#include "voltage_source.h"

namespace drive {

struct MovePlanRequest {
    DriveParameters parameters;
    double from = 0.0;
    double to = 0.0;
    Limits limits;  // at least one of voltage, current and speed
    // The output's time step; absent: the duration over outputSamples.
    std::optional<SampleStep> step;
    // The forward model's parameters, when they are not the block's.
    std::optional<DriveParameters> plant = std::nullopt;
    // The run's end, when it goes on after the move.
    std::optional<double> until = std::nullopt;
    // How long the run goes on after the move's end, whatever its duration.
    double settling = 0.0;
    unsigned threads = 1;

    const DriveParameters& modelParameters() const { return plant ? *plant : parameters; }
    // Told of the output's move and grid before the answer is verified on
    // that grid, which takes as long as writing it: may throw to refuse it.
    std::function<void(const RestToRestMove&, const MoveGrid&)> beforeOutputGrid = {};
};

inline constexpr double outputSamples = 1000;

// The output's default step for a duration: its thousandth as it reads
// (the shortest text of the double), so that the step a report states,
// typed as run's --step, gives the output's very times.
inline SampleStep defaultOutputStep(double duration) {
    return SampleStep::fromText(numberText(duration / outputSamples));
}

struct MovePlan {
    bool feasible = false;
    double duration = 0.0;  // the shortest feasible duration
    DriveSignal binding = DriveSignal::current;
    MoveGrid grid;          // the output's samples at that duration
    TrackingReport report;  // the check there, on that grid
    std::string reason;     // why no duration works, when none does
    bool unbounded = false;  // or why none is the shortest: every one checked works
    int checks = 0;         // moves checked on the way
};

// Told after every move checked, from the thread that checked it (the
// search checks on several): the duration, and whether it kept every limit.
using PlanProgress = std::function<void(double duration, bool feasible)>;

MovePlan planShortestMove(const MovePlanRequest& request, const MoveVoltageFactory& voltage,
                          const PlanProgress& progress = {});

}  // namespace drive
