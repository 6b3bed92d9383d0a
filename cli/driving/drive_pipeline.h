// The run's inner loop: every sample through the block, out as a CSV row,
// and on to the check and the plot when they are wanted.
#pragma once

#include <cstdint>

#include "driving/block_driver.h"
#include "files/drive_csv_writer.h"
#include "plots/plot_series.h"
#include "tracking_check.h"
#include "trajectory_sample.h"

namespace drive {

struct PipelineStages {
    TrackingCheck* check = nullptr;  // optional
    PlotSeries* plot = nullptr;      // optional
};

// Returns the number of samples; throws UserError on bad input or a block error.
std::uint64_t runDrivePipeline(TrajectorySource& trajectory, BlockDriver& block, DriveCsvWriter& writer,
                               PipelineStages stages = {});

}  // namespace drive
