// The run's inner loop on one thread: the samples through the block a batch
// at a time, each judged, out as CSV rows, and on to the plot and the
// progress line when they are wanted, in the trajectory's order. A checked
// run has a loop of its own (checked_drive.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driving/block_driver.h"
#include "driving/progress_line.h"
#include "driving/voltage_verdict.h"
#include "files/drive_csv_writer.h"
#include "files/sample_batch.h"
#include "plots/plot_series.h"
#include "user_error.h"

namespace drive {

struct PipelineStages {
    const VoltageVerdict* verdict = nullptr;  // optional: every V passes without one
    PlotSeries* plot = nullptr;               // optional
    ProgressLine* progress = nullptr;         // optional
};

// The samples through the block a batch at a time, for both loops:
// follow(batch, done, samplesBefore) takes the `done` samples the block
// evaluated, in order, before the progress line counts them; the block's
// error then ends the run, after the samples before it. Returns the number
// of samples.
template <class Follow>
std::uint64_t driveInBatches(SampleBatchSource& trajectory, BlockDriver& block, ProgressLine* progress,
                             Follow&& follow) {
    const auto batch = std::make_unique<SampleBatch>();
    std::uint64_t count = 0;
    std::string failure;
    while (trajectory.nextBatch(*batch)) {
        const std::size_t done = block.evaluate(*batch, failure);
        follow(*batch, done, count);
        if (progress) progress->advance(done);
        count += done;
        if (done < batch->size) throw UserError(failure);
    }
    return count;
}

// Returns the number of samples; throws UserError on bad input, a block
// error, or a V that the verdict refuses, at the first of them in the
// trajectory's order.
std::uint64_t runDrivePipeline(SampleBatchSource& trajectory, BlockDriver& block, DriveCsvWriter& writer,
                               PipelineStages stages = {});

}  // namespace drive
