// Where the forward model's voltage comes from between two samples.
#pragma once

#include <memory>
#include <span>

#include "rest_to_rest_move.h"
#include "voltage_nodes.h"

namespace drive {

class VoltageSource {
public:
    virtual ~VoltageSource() = default;
    // Called before the check asks for V inside [t0, t1], whose end samples
    // carry the voltages v0 and v1.
    virtual void enterInterval(double t0, double v0, double t1, double v1) = 0;
    // V at a time inside the current interval.
    virtual double voltageAt(double t) = 0;
    // V at each of `times` inside it, into `voltages`, in order: a source
    // that answers many at once for less (the block through its host's
    // batch loop) does so.
    virtual void voltagesAt(std::span<const double> times, double* voltages) {
        for (std::size_t k = 0; k < times.size(); ++k) voltages[k] = voltageAt(times[k]);
    }
    // V between two samples is a polynomial in t of this degree at most
    // (0: held, 1: linear); the check asks for V at that many interior
    // points of each interval, besides its ends. A built-in move's V is one
    // of degree maxVoltageDegree during the move.
    virtual int degreeBetweenSamples() const { return maxVoltageDegree; }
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
    int degreeBetweenSamples() const override { return 1; }

private:
    double t0_ = 0.0;
    double v0_ = 0.0;
    double slope_ = 0.0;
};

// Each sample's V held until the next sample, as a DAC holds it.
class HeldVoltage final : public VoltageSource {
public:
    void enterInterval(double, double v0, double, double) override { v0_ = v0; }
    double voltageAt(double) override { return v0_; }
    int degreeBetweenSamples() const override { return 0; }

private:
    double v0_ = 0.0;
};

// The voltage for a built-in move, known at every instant; what the search
// for the shortest move and the robustness study drive the plant with.
class MoveVoltageFactory {
public:
    virtual ~MoveVoltageFactory() = default;
    // A source with state of its own (its own block instance, say), so that
    // sources made for different threads share nothing. May be called from
    // several threads at once.
    virtual std::unique_ptr<VoltageSource> forMove(const RestToRestMove& move) const = 0;
};

}  // namespace drive
