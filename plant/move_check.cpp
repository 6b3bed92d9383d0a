#include "move_check.h"

#include <algorithm>
#include <cmath>

#include "clipped_check.h"

namespace drive {
namespace {

// Stands for a source whose answers were taken beforehand: it only tells
// the check their degree.
class AnsweredVoltage final : public VoltageSource {
public:
    explicit AnsweredVoltage(int degree) : degree_(degree) {}
    void enterInterval(double, double, double, double) override {}
    double voltageAt(double) override { return std::nan(""); }
    int degreeBetweenSamples() const override { return degree_; }

private:
    int degree_;
};

}  // namespace

SampledMoveVoltage sampleVoltage(VoltageSource& voltage, TrajectorySource& samples) {
    SampledMoveVoltage sampled;
    sampled.degree = std::clamp(voltage.degreeBetweenSamples(), 0, maxVoltageDegree);
    const VoltageNodes& nodes = VoltageNodes::ofDegree(sampled.degree);
    TrajectorySample sample;
    while (samples.next(sample)) {
        const double v = voltage.voltageAt(sample.t);
        if (!sampled.samples.empty()) {
            const double t0 = sampled.samples.back().t, v0 = sampled.voltages.back();
            voltage.enterInterval(t0, v0, sample.t, v);
            const double h = sample.t - t0;
            NodeValues values{};
            for (std::size_t l = 0; l < nodes.count(); ++l) {
                const bool end = l + 1 == nodes.count() && l > 0;
                values[l] = l == 0 ? v0 : end ? v : voltage.voltageAt(t0 + nodes.fraction(l) * h);
            }
            sampled.steps.push_back(nodes.describe(std::span<const double>(values.data(), nodes.count())));
        }
        sampled.samples.push_back(sample);
        sampled.voltages.push_back(v);
    }
    return sampled;
}

SampledMoveVoltage sampleMoveVoltage(VoltageSource& voltage, const RestToRestMove& move, const MoveGrid& grid) {
    RestToRestMoveSampler sampler(move, grid.step, grid.until);
    return sampleVoltage(voltage, sampler);
}

TrackingReport checkSampled(const DriveParameters& plant, const SampledMoveVoltage& voltage,
                            const ContinuousTrajectory* reference, const Limits& limits,
                            const SampleObserver& observer, std::optional<double> saturation) {
    AnsweredVoltage answered(voltage.degree);
    static const StepVoltage beforeTheFirst{};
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
