// Where the forward model's voltage comes from while the solver integrates
// from one sample to the next.
#pragma once

#include <cmath>
#include <memory>

#include "rest_to_rest_move.h"

namespace drive {

class VoltageSource {
public:
    virtual ~VoltageSource() = default;
    // Called before the solver integrates over [t0, t1], whose end samples
    // carry the voltages v0 and v1.
    virtual void enterInterval(double t0, double v0, double t1, double v1) = 0;
    // V at a time inside the current interval.
    virtual double voltageAt(double t) = 0;
    // dV/dt there: its zeros are the turning points of V, where |V| peaks.
    virtual double rateAt(double t) = 0;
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
    double rateAt(double) override { return slope_; }

private:
    double t0_ = 0.0;
    double v0_ = 0.0;
    double slope_ = 0.0;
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

// dV/dt of a voltage known at every instant of a move, by the central
// difference over a ten-millionth of the move's duration: at a turning point
// the peak's value is insensitive to a small error in its place, and the
// difference's own error (rounding, a few 1e-9 |V| per duration; truncation
// far smaller) places the turning point to about 1e-11 of the duration.
// Where the two voltages agree to 1e-12 of their size, V is flat as far as
// rounding can tell, and the rate is 0.
inline double centralRate(VoltageSource& source, double t, double duration) {
    const double h = 1e-7 * duration;
    const double after = source.voltageAt(t + h);
    const double before = source.voltageAt(t - h);
    if (!(std::abs(after - before) > 1e-12 * (std::abs(after) + std::abs(before)))) return 0.0;
    return (after - before) / (2.0 * h);
}

}  // namespace drive
