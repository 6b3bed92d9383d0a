// The run's inner loop on one thread: the samples through the block a batch
// at a time, each judged, out as CSV rows, and on to the check, the plot and
// the progress line when they are wanted, in the trajectory's order.
#pragma once

#include <cstdint>

#include "driving/block_driver.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/drive_csv_writer.h"
#include "files/sample_batch.h"
#include "plots/plot_series.h"
#include "tracking_check.h"

namespace drive {

struct PipelineStages {
    const VoltageVerdict* verdict = nullptr;  // optional: every V passes without one
    TrackingCheck* check = nullptr;           // optional
    PlotSeries* plot = nullptr;               // optional
    ProgressLine* progress = nullptr;         // optional
};

// Returns the number of samples; throws UserError on bad input, a block
// error, or a V that the verdict refuses, at the first of them in the
// trajectory's order.
std::uint64_t runDrivePipeline(SampleBatchSource& trajectory, BlockDriver& block, DriveCsvWriter& writer,
                               PipelineStages stages = {});

}  // namespace drive
