// The physical system that the block's voltage drives, as an ODE: a DC motor
// (I, phi, omega) turns a gear of ratio i and stiffness cgear that pushes a
// damped mass (x, v) against an elastic brake of stiffness cbreak at x0.
//   L I'     = V - R I - K omega
//   J omega' = K I - dvrot omega - F / i,   phi' = omega
//   m v'     = F - dvtrans v - cbreak (x - x0),   x' = v
//   F        = cgear (phi - i x)
// With L = 0 (the inductance neglected) the first equation is algebraic: the
// current follows V at once, I = (V - K omega) / R, and is no state. Its slot
// in the state vector stays, inert (it never changes), so that one state
// vector serves both models; the current is then read from V and omega.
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

// Whether the plant is the reduced model, L = 0.
inline bool currentFollowsVoltage(const DriveParameters& p) {
    return p.L == 0.0;
}

// The motor's current in state y under V: the state's own, or for L = 0
// what V leaves across R.
double motorCurrent(const DriveParameters& p, double voltage, const double* y);

// The state in which the mass sits exactly on the trajectory z..z5 at that
// instant: x = z, v = z1 and gear force, motor angle, speed and current as
// the trajectory demands (a rest state for a rest-to-rest move at rest).
ForwardState consistentState(const DriveParameters& p, const std::array<double, trajectoryOrder>& z);

void forwardDerivatives(const DriveParameters& p, double voltage, const double* y, double* dydt);

// The model is linear and time-invariant: dydt = A y + b V + c, the brake's
// offset x0 in c; the current is the output I = C y + D V (C picks the
// state's I, or for L = 0 holds -K / R on omega and D = 1 / R).
struct LinearForwardModel {
    std::array<double, forwardStateCount * forwardStateCount> A{};  // row-major: d(dydt)/dy
    ForwardState b{};                                               // d(dydt)/dV
    ForwardState c{};
    ForwardState currentFromState{};  // C
    double currentFromVoltage = 0.0;  // D
};
LinearForwardModel linearForwardModel(const DriveParameters& p);

// I = C y + D V.
double currentOf(const LinearForwardModel& model, const ForwardState& y, double voltage);

// d(dydt)/dy, row-major, independent of y and V.
std::array<double, forwardStateCount * forwardStateCount> forwardJacobian(const DriveParameters& p);

// Parameters that the model divides by must be finite and non-zero (and all
// others finite): K, J, m, cgear, i, and R where L = 0. Returns the first
// offending name, or an empty string.
std::string unusableForwardParameter(const DriveParameters& p);
// Why that parameter makes the model unusable, as a sentence that names it,
// or an empty string when none does.
std::string forwardParameterProblem(const DriveParameters& p);

}  // namespace drive
