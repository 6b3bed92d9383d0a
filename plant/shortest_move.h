// The shortest duration of the built-in rest-to-rest move that keeps the
// drive within every limit, for a plant that is the block's own.
//
// Feasibility of a duration T is decided by the full check of the move over
// [0, T] (peaks between the samples included), so nothing is assumed of how
// the peaks depend on T. The search
//   1. rules out what no duration can fix: holding the mass at rest at FROM
//      or TO against the brake takes a current cbreak (z - x0) / (i K) and
//      the voltage the block gives for it, whatever the duration;
//   2. brackets: from 1 s it doubles T until a move is feasible (or gives up
//      beyond about 1e9 s), or halves it while it stays feasible;
//   3. scans down from the smallest feasible T found in steps of 2^(1/8)
//      (9 %) until two octaves in a row fail, so that a feasible band below
//      a failing duration is not jumped over;
//   4. bisects between the smallest feasible T and the failing one below it
//      to a relative width of 1e-6;
//   5. verifies the answer on the output's own sample grid, lengthening it by
//      the tolerance should that grid disagree.
// The binding limit is the one violated most (peak / limit) just below the
// answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "move_check.h"
#include "voltage_source.h"

namespace drive {

struct MovePlanRequest {
    DriveParameters parameters;
    double from = 0.0;
    double to = 0.0;
    Limits limits;  // at least one of voltage, current and speed
    // The output's time step; absent: the duration over outputSamples.
    std::optional<SampleStep> step;
    // Told of the output's move and grid before the answer is verified on
    // that grid, which takes as long as writing it: may throw to refuse it.
    std::function<void(const RestToRestMove&, const MoveGrid&)> beforeOutputGrid = {};
};

inline constexpr double planRelativeTolerance = 1e-6;
inline constexpr double outputSamples = 1000;

struct MovePlan {
    bool feasible = false;
    double duration = 0.0;  // the shortest feasible duration
    DriveSignal binding = DriveSignal::current;
    MoveGrid grid;          // the output's samples at that duration
    TrackingReport report;  // the check there, on that grid
    std::string reason;     // why no duration works, when none does
    int checks = 0;         // moves checked on the way
};

MovePlan planShortestMove(const MovePlanRequest& request, const MoveVoltageFactory& voltage);

}  // namespace drive
