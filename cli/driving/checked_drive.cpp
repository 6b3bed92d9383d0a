/*
 * Takes samples with their V through a model in the trajectory's order, and on to the plot and the
 * CSV. On one thread checkedDrive() does this inside the callback it gives to driveInBatches(),
 * judging each V first. On several threads checkFollower() and plotFollower() return callbacks
 * that take whole chunks whose voltages are known already. Both ways to a model go through
 * followSample(), so a V that is not finite is refused alike and the plot gets the same points.
 */
#include "driving/checked_drive.h"

#include <cmath>
#include <string>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

// The overloads let followSample() serve both kinds of model: for a TrackingCheck the plot's
// applied voltage is the block's V, for a FollowingModel it is what the model reports.
double appliedBy(const TrackingCheck&, double voltage) {
    return voltage;
}

double appliedBy(const FollowingModel& model, double) {
    return model.appliedVoltage();
}

// The model's refusal of a V it cannot follow. `number` counts from 1;
// origin() says where the sample came from, or is empty.
template <class Origin>
void requireFollowableVoltage(const TrajectorySample& sample, double voltage, std::uint64_t number, Origin&& origin) {
    // True for NaN and for both infinities. origin() is called only in here, so a good sample
    // never pays for building the text.
    if (!std::isfinite(voltage)) [[unlikely]] {
        // Kept in the output when allowed, but nothing the model can follow.
        const std::string where = origin();
        throw UserError((where.empty() ? std::string() : where + ": ") + "V is not finite (" + numberText(voltage) +
                        ") at sample " + std::to_string(number) + ", t = " + numberText(sample.t) +
                        ": the forward model of --check needs a finite V");
    }
}

// One sample whose V passed the verdict: refused when the model cannot
// follow it, else on to the model and the plot. With `step`, V over the
// step that ends at the sample is known already.
template <class Check, class Origin>
void followSample(Check& check, PlotSeries* plot, const TrajectorySample& sample, double voltage,
                  std::uint64_t number, Origin&& origin, const StepVoltage* step = nullptr) {
    requireFollowableVoltage(sample, voltage, number, origin);
    if (step) {
        check.addSample(sample, voltage, *step);
    } else {
        check.addSample(sample, voltage);
    }
    if (plot) {
        // Read after addSample(), so the point shows the model at this sample's time and not at
        // the one before.
        const ForwardState& state = check.state();
        plot->add(checkedPlotPoint(sample, voltage, appliedBy(check, voltage), state[stateX], state[stateI],
                                   state[stateOmega], check.signals()));
    }
}

template <class Check>
std::uint64_t checkedDrive(SampleBatchSource& trajectory, BlockDriver& block, Check& check, CheckedCsvWriter& writer,
                           PipelineStages stages) {
    writer.writeHeader();
    // Only the first `done` samples of the batch have a voltage, and `count` samples came before
    // the batch: with count 100, k = 0 is sample number 101.
    const auto follow = [&](const SampleBatch& batch, std::size_t done, std::uint64_t count) {
        // Without the model's signals the rows are the run's own, written
        // once the batch is followed, as a chunk's are.
        const auto writeRows = [&](std::size_t rows) {
            if (!writer.withSignals()) writer.writeRows(batch, rows);
        };
        followOrWriteRowsBefore(
            [&](std::size_t& followed) {
                for (std::size_t k = 0; k < done; ++k) {
                    // Set before anything below can throw, so after an exception at k it equals
                    // the number of samples that are finished.
                    followed = k;
                    const double voltage = batch.voltages[k];
                    const auto origin = [&] { return trajectory.sampleOrigin(batch, k); };
                    // The verdict comes before the model, so a V that both would refuse is
                    // reported in the verdict's words.
                    if (stages.verdict) stages.verdict->judge(voltage, count + k + 1, batch.times[k], origin);
                    followSample(check, stages.plot, batch.sample(k), voltage, count + k + 1, origin);
                    // With signals the row has to go out now: the next sample moves the model's
                    // state on, and this sample's values would be lost.
                    if (writer.withSignals()) writer.writeRow(batch, k, check.state());
                }
            },
            writeRows);
        // Comes into play when the whole batch went through; with signals it writes nothing, as
        // the rows are out already.
        writeRows(done);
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

PlotPoint checkedPlotPoint(const TrajectorySample& sample, double voltage, double applied, double x, double current,
                           double omega, const std::array<double, driveSignalCount>& signals) {
    // The fifth value is the model's distance from the reference: x = 0.101 against z[0] = 0.1
    // gives 0.001.
    PlotPoint point{sample.t, sample.z[0], voltage, x, x - sample.z[0], current, omega, applied};
    point.torque = signals[static_cast<std::size_t>(DriveSignal::torque)];
    point.power = signals[static_cast<std::size_t>(DriveSignal::power)];
    point.acceleration = signals[static_cast<std::size_t>(DriveSignal::acceleration)];
    point.rmsCurrent = signals[static_cast<std::size_t>(DriveSignal::rmsCurrent)];
    return point;
}

// When V at the failed sample is itself not finite, nothing is thrown here, and the check for a
// finite V that callers make next reports it instead.
void requireNoStepFailure(const FollowedSamples& chunk, std::size_t k) {
    // The block's failure inside a step comes where the model would have asked.
    if (chunk.stepFailure && k == chunk.failedAt && std::isfinite(chunk.voltages[k])) {
        throw UserError(*chunk.stepFailure);
    }
}

// Keeps the order of checkFollower(), the step's failure first and then V, so both give the same
// error for the same sample.
void refuseUnfollowable(const FollowedSamples& chunk, std::size_t k, std::uint64_t number,
                        const std::function<std::string(std::size_t)>& origin) {
    requireNoStepFailure(chunk, k);
    requireFollowableVoltage(chunk.samples[k], chunk.voltages[k], number, [&] { return origin(k); });
}

// The returned function holds references to the model, the plot and the signals, so all of them
// must outlive it.
SampleFollower checkFollower(FollowingModel& model, PlotSeries* plot, std::vector<ModelSignals>* signals) {
    return [&model, plot, signals](const FollowedSamples& chunk, std::uint64_t before,
                                   const std::function<std::string(std::size_t)>& origin, std::size_t& followed) {
        // Emptied for each chunk, so that entry k belongs to sample k of the chunk now being
        // followed.
        if (signals) signals->clear();
        const bool stepsKnown = !chunk.steps.empty() || chunk.stepFailure;
        for (std::size_t k = 0; k < chunk.samples.size(); ++k) {
            followed = k;
            requireNoStepFailure(chunk, k);
            // Samples past the end of chunk.steps go to the model without a step: with 3 steps for
            // 5 samples, k = 3 and k = 4 get null.
            const StepVoltage* step = stepsKnown && k < chunk.steps.size() ? &chunk.steps[k] : nullptr;
            followSample(model, plot, chunk.samples[k], chunk.voltages[k], before + k + 1, [&] { return origin(k); },
                         step);
            // Added once the model has taken the sample, so after an exception the vector holds
            // just the samples that were followed.
            if (signals) signals->push_back(modelSignals(model.state(), chunk.samples[k].z[0]));
        }
    };
}

// Without a model a V that is not finite is no error and goes to the plot as it is. `followed` is
// left as the caller set it.
SampleFollower plotFollower(PlotSeries& plot) {
    return [&plot](const FollowedSamples& chunk, std::uint64_t, const std::function<std::string(std::size_t)>&,
                   std::size_t&) {
        for (std::size_t k = 0; k < chunk.samples.size(); ++k) {
            plot.add({chunk.samples[k].t, chunk.samples[k].z[0], chunk.voltages[k]});
        }
    };
}

}  // namespace drive
