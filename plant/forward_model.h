// The physical system that the block's voltage drives, as an ODE: a DC motor
// (I, phi, omega) turns a gear of ratio i and stiffness cgear that pushes a
// damped mass (x, v) against an elastic brake of stiffness cbreak at x0.
//   L I'     = V - R I - K omega
//   J omega' = K I - dvrot omega - F / i,   phi' = omega
//   m v'     = F - dvtrans v - cbreak (x - x0),   x' = v
//   F        = cgear (phi - i x)
#pragma once

#include <array>
#include <string>

#include "drive_parameters.h"
#include "trajectory_sample.h"

namespace drive {

inline constexpr std::size_t forwardStateCount = 5;

// State vector order as the solver sees it.
enum ForwardStateIndex : std::size_t { stateI = 0, statePhi, stateOmega, stateX, stateV };
using ForwardState = std::array<double, forwardStateCount>;

// The state in which the mass sits exactly on the trajectory z..z5 at that
// instant: x = z, v = z1 and gear force, motor angle, speed and current as
// the trajectory demands (a rest state for a rest-to-rest move at rest).
ForwardState consistentState(const DriveParameters& p, const std::array<double, trajectoryOrder>& z);

void forwardDerivatives(const DriveParameters& p, double voltage, const double* y, double* dydt);

// The model is linear and time-invariant: dydt = A y + b V + c, the brake's
// offset x0 in c.
struct LinearForwardModel {
    std::array<double, forwardStateCount * forwardStateCount> A{};  // row-major: d(dydt)/dy
    ForwardState b{};                                               // d(dydt)/dV
    ForwardState c{};
};
LinearForwardModel linearForwardModel(const DriveParameters& p);

// d(dydt)/dy, row-major, independent of y and V.
std::array<double, forwardStateCount * forwardStateCount> forwardJacobian(const DriveParameters& p);

// Parameters that the model divides by must be finite and non-zero (and all
// others finite). Returns the first offending name, or an empty string.
std::string unusableForwardParameter(const DriveParameters& p);

}  // namespace drive
