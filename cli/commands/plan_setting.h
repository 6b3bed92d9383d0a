// What a plan of a move and a plan of a profile read alike from the command
// line: the limits, the output's step, the run's end, the threads, the
// block's parameters and the plan's plant.
#pragma once

#include <optional>
#include <string>

#include "commands/plan_command.h"
#include "drive_limits.h"
#include "drive_parameters.h"
#include "files/run_outputs.h"
#include "sample_step.h"

namespace drive {

struct PlanSetting {
    Limits limits;
    std::optional<SampleStep> step;
    std::optional<double> until;
    unsigned threads = 1;
    DriveParameters parameters;  // the block's
    DriveParameters plant;       // the forward model's
    std::string plantNote;       // how the plant differs, or empty

    bool plantDiffers() const { return !differingParameters(parameters, plant).empty(); }
};

// Throws UserError (or UsageError) for every mistake in them; adds the plant
// file to the outputs' inputs.
PlanSetting planSetting(const PlanRequest& request, RunOutputs& outputs);

// plan --profile.
void planProfileCommand(const PlanRequest& request);

}  // namespace drive
