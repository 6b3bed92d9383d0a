// The shortest durations of a motion profile's moves within the limits, its
// dwells kept: for each move segment of the cycle in order, the shortest
// duration of the rest-to-rest move from where the profile stands to the
// segment's target (planShortestMove). A cycle that does not end where it
// began moves from elsewhere in its repeats; the segment then takes the
// longer of the two answers. On a plant unlike the block the mass is not
// quite at rest after a move: each move's check then runs on through the
// dwells that follow it, so the limits (the tracking error's too) hold
// while it settles, and in the first cycle it is also checked after the
// segments before it, at their planned durations, from the state they leave
// (the longer answer counts). The profile with those durations is then
// checked as a whole, on the output's grid, as run --check checks it: what
// the repeats add up to through a plant unlike the block is said there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "motion_profile.h"
#include "shortest_move.h"
#include "voltage_source.h"

namespace drive {

struct ProfilePlanRequest {
    DriveParameters parameters;  // the block's
    std::optional<DriveParameters> plant = std::nullopt;  // the forward model's, when not the block's
    std::shared_ptr<const MotionProfile> profile;  // its moves' durations are what the plan replaces
    Limits limits;  // at least one of voltage, current and speed
    std::optional<SampleStep> step = std::nullopt;  // the output's; absent: the shortest move over outputSamples
    std::optional<double> until = std::nullopt;  // the whole run's end, when after the profile's
    unsigned threads = 1;
    // Told of the planned profile and the output's grid before the whole
    // profile is checked on that grid: may throw to refuse it.
    std::function<void(const MotionProfile&, const MoveGrid&)> beforeOutputGrid = {};

    const DriveParameters& modelParameters() const { return plant ? *plant : parameters; }
};

// One segment of the cycle, as planned.
struct PlannedSegment {
    std::size_t index = 0;  // in the cycle
    bool isMove = false;
    double duration = 0.0;  // planned (a move) or kept (a dwell, a move that goes nowhere)
    bool planned = false;   // a move whose duration the plan found
    DriveSignal binding = DriveSignal::current;
};

struct ProfilePlan {
    bool feasible = false;
    std::string reason;  // why no duration works for a segment, when one has none
    bool unbounded = false;  // or why it has no shortest: every one checked works
    std::vector<PlannedSegment> segments;
    std::shared_ptr<const MotionProfile> profile;  // with the planned durations
    double cycleTime = 0.0;
    MoveGrid grid;          // the output's samples
    TrackingReport report;  // the whole profile's check on that grid
    bool wholeMeetsLimits = false;
    int checks = 0;  // moves checked, the whole profile's check included
};

// `progress` is told of every move checked, as planShortestMove tells it.
ProfilePlan planShortestProfile(const ProfilePlanRequest& request, const MoveVoltageFactory& voltage,
                                const PlanProgress& progress = {});

}  // namespace drive
