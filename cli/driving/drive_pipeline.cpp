/*
 * Joins the batch loop of driveInBatches to a step that judges each voltage, feeds the plot and
 * then writes the batch's rows. The header is written before the first batch is asked for, so it
 * precedes any failure of the trajectory.
 */
#include "driving/drive_pipeline.h"

#include "driving/followed_samples.h"

namespace drive {
namespace {

// Sample by sample in order, so that the first refusal is the first in the
// trajectory.
void followSamples(const SampleBatchSource& trajectory, const SampleBatch& batch, std::size_t count,
                   std::uint64_t samplesBefore, PipelineStages stages, std::size_t& followed) {
    for (std::size_t k = 0; k < count; ++k) {
        // Set before the verdict can throw, so that it counts just the samples already through: a
        // refusal at k = 3 leaves 3, and rows 0 to 2 are written.
        followed = k;
        const double voltage = batch.voltages[k];
        if (stages.verdict) {
            stages.verdict->judge(voltage, samplesBefore + k + 1, batch.times[k],
                                  [&] { return trajectory.sampleOrigin(batch, k); });
        }
        if (stages.plot) stages.plot->add({batch.times[k], batch.inputs[k][0], voltage});
    }
}

}  // namespace

std::uint64_t runDrivePipeline(SampleBatchSource& trajectory, BlockDriver& block, DriveCsvWriter& writer,
                               PipelineStages stages) {
    writer.writeHeader();
    return driveInBatches(trajectory, block, stages.progress,
                          [&](const SampleBatch& batch, std::size_t done, std::uint64_t samplesBefore) {
                              followOrWriteRowsBefore(
                                  [&](std::size_t& followed) {
                                      followSamples(trajectory, batch, done, samplesBefore, stages, followed);
                                  },
                                  [&](std::size_t followed) { writer.writeRows(batch, followed); });
                              // Reached only when following threw nothing; otherwise the rows
                              // before the refusal are already written.
                              writer.writeRows(batch, done);
                          });
}

}  // namespace drive
