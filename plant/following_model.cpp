/*
 * Puts the exact and the clipped check behind one interface, so that a caller feeds samples and
 * reads results without knowing which plant is followed. Each adapter owns its check and forwards
 * to it; the presence of a level decides which one is built.
 */
#include "following_model.h"

namespace drive {
namespace {

class Exact final : public FollowingModel {
public:
    Exact(const DriveParameters& plant, VoltageSource& voltage, const TrackingCheckSetup& setup)
        : check_(plant, voltage, setup) {}
    void addSample(const TrajectorySample& sample, double voltage) override {
        check_.addSample(sample, voltage);
        // Nothing clips here, so the applied V is the sample's own. It is stored once the check
        // has taken the sample, so a throw leaves the earlier value.
        voltage_ = voltage;
    }
    void addSample(const TrajectorySample& sample, double voltage, const StepVoltage& step) override {
        check_.addSample(sample, voltage, step);
        voltage_ = voltage;
    }
    const TrackingReport& report() const override { return check_.report(); }
    const ForwardState& state() const override { return check_.state(); }
    const std::array<double, driveSignalCount>& signals() const override { return check_.signals(); }
    double appliedVoltage() const override { return voltage_; }
    // Points into this model and is valid only while it lives. Samples given to the check directly
    // do not update voltage_.
    TrackingCheck* linearCheck() override { return &check_; }

private:
    TrackingCheck check_;
    double voltage_ = 0.0;
};

class Clipped final : public FollowingModel {
public:
    Clipped(const DriveParameters& plant, VoltageSource& voltage, const TrackingCheckSetup& setup, double level)
        : check_(plant, voltage, {level, setup.reference, setup.limits}) {}
    void addSample(const TrajectorySample& sample, double voltage) override { check_.addSample(sample, voltage); }
    void addSample(const TrajectorySample& sample, double voltage, const StepVoltage& step) override {
        check_.addSample(sample, voltage, step);
    }
    const TrackingReport& report() const override { return check_.report(); }
    const ForwardState& state() const override { return check_.state(); }
    const std::array<double, driveSignalCount>& signals() const override { return check_.signals(); }
    double appliedVoltage() const override { return check_.appliedVoltage(); }

private:
    // Holds the voltage source by reference and the setup's trajectory by pointer, so both must
    // outlive this model.
    ClippedCheck check_;
};

}  // namespace

std::unique_ptr<FollowingModel> followingModel(const DriveParameters& plant, VoltageSource& voltage,
                                               const TrackingCheckSetup& setup, std::optional<double> saturation) {
    // Tests presence, not value: a level of 0 still selects the clipped plant, which throws
    // UserError for it.
    if (saturation) return std::make_unique<Clipped>(plant, voltage, setup, *saturation);
    return std::make_unique<Exact>(plant, voltage, setup);
}

}  // namespace drive
