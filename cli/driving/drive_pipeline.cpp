#include "driving/drive_pipeline.h"

#include <memory>
#include <string>

#include "user_error.h"

namespace drive {
namespace {

void followSamples(const SampleBatch& batch, std::size_t count, PipelineStages stages) {
    for (std::size_t k = 0; k < count; ++k) {
        const TrajectorySample sample = batch.sample(k);
        const double voltage = batch.voltages[k];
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
        writer.writeRows(*batch, done);
        if (stages.check || stages.plot) followSamples(*batch, done, stages);
        count += done;
        if (done < batch->size) throw UserError(failure);
    }
    return count;
}

}  // namespace drive
