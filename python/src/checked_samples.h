// A trajectory through the block and the forward model, as `run --check`
// drives one: each sample's V from the block, judged, handed to the
// tracking check, and the model's state there kept for the caller. For a
// built-in move or a profile the block gives V between the samples too (a
// second instance, or one a piece) and the trajectory gives z there; a
// table's V between samples is interpolated linearly or held.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "mex_loader.h"
#include "motion_profile.h"
#include "rest_to_rest_move.h"
#include "sample_columns.h"
#include "tracking_check.h"

namespace pybinding {

struct CheckTrajectory {
    // One of the two, else the table in `rows`.
    const drive::RestToRestMove* move = nullptr;
    const drive::MotionProfile* profile = nullptr;
    const double* times = nullptr;                // `count` of them
    std::size_t count = 0;
    SampleColumns rows;
    bool heldVoltage = false;  // a table's V held from sample to sample, not linear
    // The level at which an amplifier clips V on its way to the plant.
    std::optional<double> saturation;
};

struct CheckedSamples {
    std::vector<double> t, voltage, x, current, speed, error;  // the last four only with signals
    std::vector<double> applied;  // the amplifier's V, with signals and a saturation
    drive::TrackingReport report;
};

// Throws drive::UserError for times that are not finite or do not increase,
// a profile's join inside the times that is not one of them, a non-finite
// input or V, or a failure of the model, and BlockFailure for the block's
// errors, at the first of them in order.
CheckedSamples checkTrajectory(const platform::MexModule& module, const drive::DriveParameters& block,
                               const drive::DriveParameters& plant, const drive::Limits& limits,
                               const CheckTrajectory& trajectory, bool signals);

// Throws drive::UserError naming the first time that is not finite or not
// after the one before it.
void requireIncreasingTimes(const double* times, std::size_t count);

}  // namespace pybinding
