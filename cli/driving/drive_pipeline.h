// The run's inner loop: every sample through the block, judged, out as a CSV
// row, and on to the check, the plot and the progress line when they are
// wanted.
#pragma once

#include <cstdint>

#include "driving/block_driver.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/drive_csv_writer.h"
#include "plots/plot_series.h"
#include "tracking_check.h"
#include "trajectory_sample.h"

namespace drive {

struct PipelineStages {
    const VoltageVerdict* verdict = nullptr;  // optional: every V passes without one
    TrackingCheck* check = nullptr;           // optional
    PlotSeries* plot = nullptr;               // optional
    ProgressLine* progress = nullptr;         // optional
};

// Returns the number of samples; throws UserError on bad input, a block
// error, or a V that the verdict refuses (before that sample's row is written).
std::uint64_t runDrivePipeline(TrajectorySource& trajectory, BlockDriver& block, DriveCsvWriter& writer,
                               PipelineStages stages = {});

}  // namespace drive
