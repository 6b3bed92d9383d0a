/*
 * Runs tracking checks on a voltage source in two ways: its answers taken once and replayed to a
 * check, or asked for while the check runs. Sampling, on one thread or in chunks on several, fills
 * a SampledMoveVoltage, which checkSampled then feeds to a plain or a clipped check. For each step
 * the source is asked in a fixed order: V at the sample that ends it, then enterInterval with both
 * ends, then V at the nodes inside. checkAlong keeps no samples and hands the source itself to the
 * check.
 */
#include "move_check.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "clipped_check.h"
#include "parallel_indices.h"
#include "step_voltage_samples.h"

namespace drive {
namespace {

// Stands for a source whose answers were taken beforehand: it only tells
// the check their degree.
class AnsweredVoltage final : public VoltageSource {
public:
    explicit AnsweredVoltage(int degree) : degree_(degree) {}
    void enterInterval(double, double, double, double) override {}
    // No answer is held here; a nan carries through any arithmetic that uses it instead of passing
    // for a voltage.
    double voltageAt(double) override { return std::nan(""); }
    int degreeBetweenSamples() const override { return degree_; }

private:
    int degree_;
};

// V at every node of the step from t0 of length h: v0 and v1 at its ends,
// the source's inside.
NodeValues voltagesOfStep(VoltageSource& voltage, const VoltageNodes& nodes, double t0, double v0, double h,
                          double v1) {
    NodeValues values{};
    values[0] = v0;
    // With a single node the last index is 0, and writing v1 there would overwrite v0.
    if (nodes.count() > 1) values[nodes.count() - 1] = v1;
    voltagesInside(voltage, nodes, t0, h, values);
    return values;
}

}  // namespace

SampledMoveVoltage sampleVoltage(VoltageSource& voltage, TrajectorySource& samples) {
    SampledMoveVoltage sampled;
    // The degree picks the node set, so it is kept within 0 to maxVoltageDegree whatever the
    // source reports.
    sampled.degree = std::clamp(voltage.degreeBetweenSamples(), 0, maxVoltageDegree);
    const VoltageNodes& nodes = VoltageNodes::ofDegree(sampled.degree);
    TrajectorySample sample;
    while (samples.next(sample)) {
        const double v = voltage.voltageAt(sample.t);
        // The first sample ends no step, so three samples give two steps.
        if (!sampled.samples.empty()) {
            const double t0 = sampled.samples.back().t, v0 = sampled.voltages.back();
            voltage.enterInterval(t0, v0, sample.t, v);
            const double h = sample.t - t0;
            const NodeValues values = voltagesOfStep(voltage, nodes, t0, v0, h, v);
            sampled.steps.push_back(nodes.describe(std::span<const double>(values.data(), nodes.count())));
        }
        // Appended only after the step is described: back() above must still be the previous
        // sample and its voltage.
        sampled.samples.push_back(sample);
        sampled.voltages.push_back(v);
    }
    return sampled;
}

SampledMoveVoltage sampleMoveVoltage(VoltageSource& voltage, const RestToRestMove& move, const MoveGrid& grid) {
    RestToRestMoveSampler sampler(move, grid.step, grid.until);
    return sampleVoltage(voltage, sampler);
}

namespace {

// One thread's share of the samples, in chunks: each chunk asks V again at
// the sample before it, so that its first step needs nothing of another.
class ChunkSampler {
public:
    static constexpr std::size_t chunk = 256;

    ChunkSampler(std::unique_ptr<VoltageSource> voltage, const RestToRestMoveSampler& samples,
                 SampledMoveVoltage& sampled)
        : voltage_(std::move(voltage)), samples_(samples), sampled_(sampled) {}

    // Index 2 covers samples 512 to 767 and writes steps 511 to 766, with V at sample 511 asked
    // again for the first of them. No two chunks write the same entry, so the shared vectors need
    // no lock.
    void run(std::size_t index) {
        const VoltageNodes& nodes = VoltageNodes::ofDegree(sampled_.degree);
        const std::size_t first = index * chunk;
        const std::size_t end = std::min(sampled_.samples.size(), first + chunk);
        TrajectorySample previous{};
        double v0 = 0.0;
        if (first > 0) {
            previous = samples_.sampleAt(first - 1);
            v0 = voltage_->voltageAt(previous.t);
        }
        for (std::size_t k = first; k < end; ++k) {
            const TrajectorySample sample = samples_.sampleAt(k);
            const double v = voltage_->voltageAt(sample.t);
            if (k > 0) {
                voltage_->enterInterval(previous.t, v0, sample.t, v);
                const double h = sample.t - previous.t;
                const NodeValues values = voltagesOfStep(*voltage_, nodes, previous.t, v0, h, v);
                sampled_.steps[k - 1] = nodes.describe(std::span<const double>(values.data(), nodes.count()));
            }
            sampled_.samples[k] = sample;
            sampled_.voltages[k] = v;
            previous = sample;
            v0 = v;
        }
    }

private:
    std::unique_ptr<VoltageSource> voltage_;
    const RestToRestMoveSampler& samples_;
    SampledMoveVoltage& sampled_;
};

}  // namespace

SampledMoveVoltage sampleMoveVoltage(const MoveVoltageFactory& voltage, const RestToRestMove& move,
                                     const MoveGrid& grid, unsigned threads) {
    const RestToRestMoveSampler samples(move, grid.step, grid.until);
    SampledMoveVoltage sampled;
    // This source serves only to tell the degree; the workers make their own.
    sampled.degree = std::clamp(voltage.forMove(move)->degreeBetweenSamples(), 0, maxVoltageDegree);
    const auto count = static_cast<std::size_t>(samples.sampleCount());
    // Sized in full before the threads start: workers write by index, and a vector that grew
    // meanwhile would move its entries under them.
    sampled.samples.resize(count);
    sampled.voltages.resize(count);
    // Without the test a count of 0 would wrap round to the largest size_t.
    sampled.steps.resize(count > 0 ? count - 1 : 0);
    // Rounded up, so that a last, partial chunk is run too: 600 samples make 3 chunks, the last of
    // 88.
    const std::size_t chunks = (count + ChunkSampler::chunk - 1) / ChunkSampler::chunk;
    // forMove is called inside each worker's own thread, so calls to it may overlap. A failure in
    // a worker is rethrown here, and no partly filled result is returned.
    forEachIndexInParallel(chunks, threads,
                           [&] { return std::make_unique<ChunkSampler>(voltage.forMove(move), samples, sampled); });
    return sampled;
}

TrackingReport checkSampled(const DriveParameters& plant, const SampledMoveVoltage& voltage,
                            const ContinuousTrajectory* reference, const Limits& limits,
                            const SampleObserver& observer, std::optional<double> saturation) {
    AnsweredVoltage answered(voltage.degree);
    // Stands in for the step before sample 0, where k - 1 would index outside the steps.
    static const StepVoltage beforeTheFirst{};
    // Generic because the two checks are different types; both go through the same loop. The
    // signals are read after addSample, so the observer sees them with that sample included.
    const auto run = [&](auto& check) {
        for (std::size_t k = 0; k < voltage.samples.size(); ++k) {
            check.addSample(voltage.samples[k], voltage.voltages[k], k == 0 ? beforeTheFirst : voltage.steps[k - 1]);
            if (observer) observer(voltage.samples[k], check.signals());
        }
        return check.report();
    };
    if (saturation) {
        ClippedCheck check(plant, answered, {*saturation, reference, limits});
        return run(check);
    }
    TrackingCheck check(plant, answered, {reference, limits});
    return run(check);
}

// The check gets the source as well as V at each sample, and addSample is given no step here,
// unlike in checkSampled. The source must therefore stay usable until the report is made, and its
// samples must come in time order.
TrackingReport checkAlong(const DriveParameters& plant, VoltageSource& voltage,
                          const ContinuousTrajectory& reference, TrajectorySource& samples, const Limits& limits,
                          const SampleObserver& observer) {
    TrackingCheck check(plant, voltage, {&reference, limits});
    TrajectorySample sample;
    while (samples.next(sample)) {
        const double v = voltage.voltageAt(sample.t);
        check.addSample(sample, v);
        if (observer) observer(sample, check.signals());
    }
    return check.report();
}

TrackingReport checkMove(const DriveParameters& plant, VoltageSource& voltage, const RestToRestMove& move,
                         const MoveGrid& grid, const Limits& limits, const SampleObserver& observer) {
    RestToRestMoveSampler sampler(move, grid.step, grid.until);
    return checkAlong(plant, voltage, move, sampler, limits, observer);
}

}  // namespace drive
