#include "driving/drive_pipeline.h"

namespace drive {

std::uint64_t runDrivePipeline(TrajectorySource& trajectory, BlockDriver& block, DriveCsvWriter& writer,
                               PipelineStages stages) {
    std::uint64_t count = 0;
    TrajectorySample sample;
    writer.writeHeader();
    while (trajectory.next(sample)) {
        const double voltage = block.voltage(sample.z);
        if (stages.verdict) {
            stages.verdict->judge(voltage, count + 1, sample.t, [&] { return trajectory.sampleOrigin(); });
        }
        if (const auto* text = trajectory.sampleText()) {
            writer.writeRow(sample, *text, voltage);
        } else {
            writer.writeRow(sample, voltage);
        }
        if (stages.check) stages.check->addSample(sample, voltage);
        if (stages.plot) {
            PlotPoint point{sample.t, sample.z[0], voltage, 0.0, 0.0};
            if (stages.check) {
                point.simulatedX = stages.check->state()[stateX];
                point.trackingError = point.simulatedX - sample.z[0];
            }
            stages.plot->add(point);
        }
        if (stages.progress) stages.progress->advance();
        ++count;
    }
    return count;
}

}  // namespace drive
