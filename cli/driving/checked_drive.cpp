#include "driving/checked_drive.h"

namespace drive {

std::uint64_t runCheckedDrive(TrajectorySource& trajectory, BlockDriver& block, TrackingCheck& check,
                              CheckedCsvWriter& writer, CheckedDriveStages stages) {
    std::uint64_t count = 0;
    TrajectorySample sample;
    writer.writeHeader();
    while (trajectory.next(sample)) {
        const double voltage = block.voltage(sample.z);
        if (stages.verdict) {
            stages.verdict->judge(voltage, count + 1, sample.t, [&] { return trajectory.sampleOrigin(); });
        }
        check.addSample(sample, voltage);
        const ForwardState& state = check.state();
        writer.writeRow(sample, trajectory.sampleText(), voltage, state);
        if (stages.plot) {
            stages.plot->add({sample.t, sample.z[0], voltage, state[stateX], state[stateX] - sample.z[0],
                              state[stateI], state[stateOmega]});
        }
        if (stages.progress) stages.progress->advance();
        ++count;
    }
    return count;
}

}  // namespace drive
