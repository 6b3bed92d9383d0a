// The voltage along a motion profile, from the sources a MoveVoltageFactory
// makes for the profile's pieces: at time t, the source of the piece that
// holds t, at the piece's own time t - start. The block's voltage is a
// function of the trajectory alone, so this is the voltage the block gives
// for the profile's z at t, piece by piece as the profile computes z.
// Pieces with the same motion (a closed cycle's repeats) share one source,
// made when the solver first reaches them.
#pragma once

#include <map>
#include <memory>
#include <tuple>

#include "motion_profile.h"
#include "voltage_source.h"

namespace drive {

class ProfileVoltage final : public VoltageSource {
public:
    // Both must outlive the source.
    ProfileVoltage(const MotionProfile& profile, const MoveVoltageFactory& factory)
        : profile_(profile), factory_(factory) {}

    void enterInterval(double t0, double v0, double t1, double v1) override;
    double voltageAt(double t) override;
    double rateAt(double t) override;

private:
    VoltageSource& sourceOf(const MotionProfile::Piece& piece);

    const MotionProfile& profile_;
    const MoveVoltageFactory& factory_;
    std::map<std::tuple<double, double, double>, std::unique_ptr<VoltageSource>> sources_;
};

}  // namespace drive
