// The run's loop when the forward model checks it. The model needs the
// samples in order, one after the other: on one thread, the samples through
// the block a batch at a time, then each one judged, on to the model, and
// out as a CSV row that may carry the model's signals at that sample, and
// to the plot and the progress line. On several threads the workers drive
// and format the chunks, and the model and the plot follow their samples in
// order on the committing thread (checkFollower, plotFollower).
#pragma once

#include <cstdint>
#include <vector>

#include "driving/block_driver.h"
#include "driving/drive_pipeline.h"
#include "driving/followed_samples.h"
#include "files/checked_csv_writer.h"
#include "files/sample_batch.h"
#include "following_model.h"
#include "tracking_check.h"

namespace drive {

// Returns the number of samples; throws UserError on bad input, a block
// error, a V that the verdict refuses or a failure of the model, at the
// first of them in the trajectory's order.
std::uint64_t runCheckedDrive(SampleBatchSource& trajectory, BlockDriver& block, TrackingCheck& check,
                              CheckedCsvWriter& writer, PipelineStages stages = {});
// The same with either model, the plot seeing the V it applied.
std::uint64_t runCheckedDrive(SampleBatchSource& trajectory, BlockDriver& block, FollowingModel& model,
                              CheckedCsvWriter& writer, PipelineStages stages = {});

// A chunked run's follower: each sample on to the model (refused, as on one
// thread, when its V is not finite) and to the plot, which may be null; with
// `signals`, the model's signals at each of the chunk's samples into it.
SampleFollower checkFollower(FollowingModel& model, PlotSeries* plot, std::vector<ModelSignals>* signals = nullptr);
// A checked sample's point of the picture: the model's x, I and omega there,
// and its signals (by DriveSignal).
PlotPoint checkedPlotPoint(const TrajectorySample& sample, double voltage, double applied, double x, double current,
                           double omega, const std::array<double, driveSignalCount>& signals);
// What a chunked run's follower refuses before the model sees sample k of
// the chunk (numbered `number` in the run): the block's failure inside the
// step that ends there, then a V that is not finite.
void requireNoStepFailure(const FollowedSamples& chunk, std::size_t k);
void refuseUnfollowable(const FollowedSamples& chunk, std::size_t k, std::uint64_t number,
                        const std::function<std::string(std::size_t)>& origin);
// A chunked run's follower without a model: each sample to the plot.
SampleFollower plotFollower(PlotSeries& plot);

}  // namespace drive
