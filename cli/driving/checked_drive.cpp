#include "driving/checked_drive.h"

#include <cmath>
#include <string>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

double appliedBy(const TrackingCheck&, double voltage) {
    return voltage;
}

double appliedBy(const FollowingModel& model, double) {
    return model.appliedVoltage();
}

template <class Check>
std::uint64_t checkedDrive(SampleBatchSource& trajectory, BlockDriver& block, Check& check, CheckedCsvWriter& writer,
                           PipelineStages stages) {
    writer.writeHeader();
    const auto follow = [&](const SampleBatch& batch, std::size_t done, std::uint64_t count) {
        for (std::size_t k = 0; k < done; ++k) {
            const double voltage = batch.voltages[k];
            if (stages.verdict) {
                stages.verdict->judge(voltage, count + k + 1, batch.times[k],
                                      [&] { return trajectory.sampleOrigin(batch, k); });
            }
            const TrajectorySample sample = batch.sample(k);
            if (!std::isfinite(voltage)) [[unlikely]] {
                // Kept in the output when allowed, but nothing the model can follow.
                const std::string origin = trajectory.sampleOrigin(batch, k);
                throw UserError((origin.empty() ? std::string() : origin + ": ") + "V is not finite (" +
                                numberText(voltage) + ") at sample " + std::to_string(count + k + 1) + ", t = " +
                                numberText(sample.t) + ": the forward model of --check needs a finite V");
            }
            check.addSample(sample, voltage);
            const ForwardState& state = check.state();
            writer.writeRow(batch, k, state);
            if (stages.plot) {
                PlotPoint point{sample.t, sample.z[0], voltage, state[stateX], state[stateX] - sample.z[0],
                                state[stateI], state[stateOmega], appliedBy(check, voltage)};
                const auto& signals = check.signals();
                point.torque = signals[static_cast<std::size_t>(DriveSignal::torque)];
                point.power = signals[static_cast<std::size_t>(DriveSignal::power)];
                point.acceleration = signals[static_cast<std::size_t>(DriveSignal::acceleration)];
                point.rmsCurrent = signals[static_cast<std::size_t>(DriveSignal::rmsCurrent)];
                stages.plot->add(point);
            }
        }
    };
    return driveInBatches(trajectory, block, stages.progress, follow);
}

}  // namespace

std::uint64_t runCheckedDrive(SampleBatchSource& trajectory, BlockDriver& block, TrackingCheck& check,
                              CheckedCsvWriter& writer, PipelineStages stages) {
    return checkedDrive(trajectory, block, check, writer, stages);
}

std::uint64_t runCheckedDrive(SampleBatchSource& trajectory, BlockDriver& block, FollowingModel& model,
                              CheckedCsvWriter& writer, PipelineStages stages) {
    return checkedDrive(trajectory, block, model, writer, stages);
}

}  // namespace drive
