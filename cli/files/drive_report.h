// The reports for scripts (--report FILE.json): one JSON object in SI units
// (m, s, V, A, rad/s), written with the run's other outputs, whole or not at
// all. Every report holds the four figures of the drive (the largest
// |x - z|, |V|, |I| and |omega|), the limits with their verdicts
// ({name, limit, peak, t, ok}, t the first violation or else the time of
// the peak) and whether all of them hold. A number that is not finite is
// written as null.
#pragma once

#include <nlohmann/json.hpp>

#include "drive_limits.h"
#include "files/run_outputs.h"
#include "robustness_study.h"
#include "shortest_move.h"
#include "shortest_profile.h"
#include "tracking_check.h"

namespace drive {

// run --check: the figures, when each was reached, and the verdicts.
nlohmann::json checkReport(const TrackingReport& report, const Limits& limits, const DriveParameters& block,
                           const DriveParameters& plant);

// plan: the check at the answer, with the duration and the binding limit.
nlohmann::json planReport(const MovePlan& plan, const MovePlanRequest& request);

// plan --profile: the whole planned profile's check, each segment's
// duration (and binding limit, for a planned move), the cycle's time, and
// the planned profile as a profile file would hold it.
nlohmann::json profilePlanReport(const ProfilePlan& plan, const ProfilePlanRequest& request);

// robust: the worst of every figure and verdict over the samples, and the
// figures' distributions (nearest-rank p50 and p95, and the largest), those
// of figureDistributions(result).
nlohmann::json robustReport(const RobustnessResult& result, const FigureDistributions& distributions,
                            const RobustnessRequest& request);

// The report's key of a run's figure, by its index in DriveFigures.
const char* runFigureKey(std::size_t index);

void writeReport(OutputFile& file, const nlohmann::json& report);

}  // namespace drive
