// What plan does with its answer, for a move and for a profile alike: the
// output's grid is looked at as run looks at its grid, before the answer is
// verified on it (which takes as long as writing it), and the planned
// motion is then written as run --check writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "drive_parameters.h"
#include "driving/block_driver.h"
#include "files/run_outputs.h"
#include "plots/plot_series.h"
#include "sample_grid.h"
#include "tracking_check.h"
#include "trajectory_sample.h"

namespace drive {

// `motion` ("move", "profile") lasts `duration` as planned; `until` is the
// user's --until, which the plan's samples run past when it comes before
// the end. Warns as run warns, and throws UserError when the CSV cannot fit.
void reviewPlannedGrid(const SampleGrid& grid, const std::string& motion, double duration,
                       const std::optional<double>& until, const OutputFile& csv);

struct PlannedDrive {
    TrajectorySource& samples;  // the planned motion on the output's grid
    std::uint64_t sampleCount = 0;
    TrackingCheck& check;
    bool plot = false;
    int progressFd = -1;  // see progressTerminal
};

// The samples through a block instance of their own, the check and the
// CSV; returns the plot's series, or null without a plot.
std::unique_ptr<PlotSeries> drivePlannedMotion(const platform::MexModule& module, const DriveParameters& parameters,
                                               const PlannedDrive& drive, OutputFile& csv);

}  // namespace drive
