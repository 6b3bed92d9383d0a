// The run's loop when the forward model checks it. The model needs the
// samples in order, one after the other, so this loop stays on one thread:
// every sample through the block, judged, on to the model, and out as a CSV
// row that may carry the model's signals at that sample, then to the plot
// and the progress line.
#pragma once

#include <cstdint>

#include "driving/block_driver.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/checked_csv_writer.h"
#include "plots/plot_series.h"
#include "tracking_check.h"
#include "trajectory_sample.h"

namespace drive {

struct CheckedDriveStages {
    const VoltageVerdict* verdict = nullptr;  // optional
    PlotSeries* plot = nullptr;               // optional
    ProgressLine* progress = nullptr;         // optional
};

// Returns the number of samples; throws UserError on bad input, a block
// error, a V that the verdict refuses or a failure of the model.
std::uint64_t runCheckedDrive(TrajectorySource& trajectory, BlockDriver& block, TrackingCheck& check,
                              CheckedCsvWriter& writer, CheckedDriveStages stages = {});

}  // namespace drive
