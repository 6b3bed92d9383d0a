// Where the forward model's voltage comes from while the solver integrates
// from one sample to the next.
#pragma once

namespace drive {

class VoltageSource {
public:
    virtual ~VoltageSource() = default;
    // Called before the solver integrates over [t0, t1], whose end samples
    // carry the voltages v0 and v1.
    virtual void enterInterval(double t0, double v0, double t1, double v1) = 0;
    // V at a time inside the current interval.
    virtual double voltageAt(double t) = 0;
};

// V varies linearly between the samples of the trajectory: all there is to
// know of it when the trajectory came as a table.
class LinearVoltage final : public VoltageSource {
public:
    void enterInterval(double t0, double v0, double t1, double v1) override {
        t0_ = t0;
        v0_ = v0;
        slope_ = (v1 - v0) / (t1 - t0);
    }
    double voltageAt(double t) override { return v0_ + slope_ * (t - t0_); }

private:
    double t0_ = 0.0;
    double v0_ = 0.0;
    double slope_ = 0.0;
};

}  // namespace drive
