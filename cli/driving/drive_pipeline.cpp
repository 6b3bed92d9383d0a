#include "driving/drive_pipeline.h"

#include <memory>
#include <string>

#include "user_error.h"

namespace drive {
namespace {

// Sample by sample in order, so that the first refusal or failure of the
// check is the first in the trajectory.
void followSamples(const SampleBatchSource& trajectory, const SampleBatch& batch, std::size_t count,
                   std::uint64_t samplesBefore, PipelineStages stages) {
    for (std::size_t k = 0; k < count; ++k) {
        const double voltage = batch.voltages[k];
        if (stages.verdict) {
            stages.verdict->judge(voltage, samplesBefore + k + 1, batch.times[k],
                                  [&] { return trajectory.sampleOrigin(batch, k); });
        }
        if (!stages.check && !stages.plot) continue;
        const TrajectorySample sample = batch.sample(k);
        if (stages.check) stages.check->addSample(sample, voltage);
        if (stages.plot) {
            PlotPoint point{sample.t, sample.z[0], voltage, 0.0, 0.0};
            if (stages.check) {
                point.simulatedX = stages.check->state()[stateX];
                point.trackingError = point.simulatedX - sample.z[0];
            }
            stages.plot->add(point);
        }
    }
}

}  // namespace

std::uint64_t runDrivePipeline(SampleBatchSource& trajectory, BlockDriver& block, DriveCsvWriter& writer,
                               PipelineStages stages) {
    const auto batch = std::make_unique<SampleBatch>();
    std::uint64_t count = 0;
    std::string failure;
    writer.writeHeader();
    while (trajectory.nextBatch(*batch)) {
        const std::size_t done = block.evaluate(*batch, failure);
        followSamples(trajectory, *batch, done, count, stages);
        writer.writeRows(*batch, done);
        if (stages.progress) stages.progress->advance(done);
        count += done;
        if (done < batch->size) throw UserError(failure);
    }
    return count;
}

}  // namespace drive
