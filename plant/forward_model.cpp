/*
 * Evaluates the drive's equations in two forms that must agree: term by term in
 * forwardDerivatives, and as matrices in linearForwardModel and forwardJacobian. A change to an
 * equation has to be made in both, and in consistentState, which runs the same equations backwards
 * from a trajectory to a state. The numeric functions divide without checking.
 * unusableForwardParameter finds a zero or non-finite parameter and forwardParameterProblem puts
 * it into words, so that check belongs before the rest.
 */
#include "forward_model.h"

#include <cmath>

#include "user_error.h"

namespace drive {
namespace {

// Parameters the model divides by, with what a zero there means to the
// engineer who gave it (empty: the plain rule says enough).
struct Divisor {
    std::string_view name;
    std::string_view meaning;
};
// R is not listed because it is a divisor only where L = 0; unusableForwardParameter adds that
// case itself.
constexpr Divisor divisors[] = {
    {"K", ""},
    {"J", "is 0, which leaves the motor without inertia: the forward model divides by it "
          "(J omega' = K I - dvrot omega - F / i); give the inertia of rotor and gear, however small"},
    {"m", "is 0, which leaves the load without mass: the forward model divides by it "
          "(m v' = F - dvtrans v - cbreak (x - x0)); give the moved mass, however small"},
    {"cgear", ""},
    {"i", ""},
};

const Divisor* divisorNamed(std::string_view name) {
    for (const Divisor& divisor : divisors) {
        if (divisor.name == name) return &divisor;
    }
    return nullptr;
}

}  // namespace

// For L = 0 the slot y[stateI] is not read, so its content has no effect: V = 24, K = 0.1, omega =
// 100 and R = 2 give (24 - 10) / 2 = 7.
double motorCurrent(const DriveParameters& p, double voltage, const double* y) {
    return currentFollowsVoltage(p) ? (voltage - p.K * y[stateOmega]) / p.R : y[stateI];
}

ForwardState consistentState(const DriveParameters& p, const std::array<double, trajectoryOrder>& z) {
    // Gear force and its first two derivatives from the mass's equation.
    const double force = p.m * z[2] + p.dvtrans * z[1] + p.cbreak * (z[0] - p.x0);
    const double forceRate = p.m * z[3] + p.dvtrans * z[2] + p.cbreak * z[1];
    const double forceAcceleration = p.m * z[4] + p.dvtrans * z[3] + p.cbreak * z[2];
    // F = cgear (phi - i x) solved for phi, then differentiated twice, which is why z is read up
    // to z[4]. At rest only z[0] can be non-zero, so omega is 0.
    const double phi = p.i * z[0] + force / p.cgear;
    const double omega = p.i * z[1] + forceRate / p.cgear;
    const double omegaRate = p.i * z[2] + forceAcceleration / p.cgear;
    // The motor's equation solved for I. At rest it leaves F / (i K), the current that holds the
    // mass against the brake.
    const double current = (p.J * omegaRate + p.dvrot * omega + force / p.i) / p.K;
    ForwardState state{};
    state[stateI] = current;
    state[statePhi] = phi;
    state[stateOmega] = omega;
    state[stateX] = z[0];
    state[stateV] = z[1];
    return state;
}

void forwardDerivatives(const DriveParameters& p, double voltage, const double* y, double* dydt) {
    // F acts in full on the mass but divided by i on the motor, and with opposite signs.
    const double force = p.cgear * (y[statePhi] - p.i * y[stateX]);
    const double current = motorCurrent(p, voltage, y);
    dydt[stateI] = currentFollowsVoltage(p) ? 0.0 : (voltage - p.R * y[stateI] - p.K * y[stateOmega]) / p.L;
    dydt[statePhi] = y[stateOmega];
    dydt[stateOmega] = (p.K * current - p.dvrot * y[stateOmega] - force / p.i) / p.J;
    dydt[stateX] = y[stateV];
    dydt[stateV] = (force - p.dvtrans * y[stateV] - p.cbreak * (y[stateX] - p.x0)) / p.m;
}

LinearForwardModel linearForwardModel(const DriveParameters& p) {
    LinearForwardModel model;
    model.A = forwardJacobian(p);
    // The constant part of -cbreak (x - x0) / m; the part in x is in A.
    model.c[stateV] = p.cbreak * p.x0 / p.m;
    if (currentFollowsVoltage(p)) {
        // With I = (V - K omega) / R put into K I / J, V's share goes here and omega's share is
        // already in A.
        model.b[stateOmega] = p.K / (p.R * p.J);
        model.currentFromState[stateOmega] = -p.K / p.R;
        model.currentFromVoltage = 1.0 / p.R;
    } else {
        model.b[stateI] = 1.0 / p.L;
        model.currentFromState[stateI] = 1.0;
    }
    return model;
}

double currentOf(const LinearForwardModel& model, const ForwardState& y, double voltage) {
    // Terms of zero weight are left out, not added as zeros: a state that
    // has overflowed elsewhere leaves the full model's I as it is.
    double current = model.currentFromVoltage == 0.0 ? 0.0 : model.currentFromVoltage * voltage;
    for (std::size_t k = 0; k < forwardStateCount; ++k) {
        // A zero weight times an infinite state would give NaN and spoil the sum.
        if (model.currentFromState[k] != 0.0) current += model.currentFromState[k] * y[k];
    }
    return current;
}

std::array<double, forwardStateCount * forwardStateCount> forwardJacobian(const DriveParameters& p) {
    std::array<double, forwardStateCount * forwardStateCount> jacobian{};
    const auto at = [&](std::size_t row, std::size_t column) -> double& {
        return jacobian[row * forwardStateCount + column];
    };
    // Row stateI stays zero in this case, to match the rate 0 in forwardDerivatives.
    if (currentFollowsVoltage(p)) {
        // K I / J with I = (V - K omega) / R: the back-EMF's current damps omega.
        at(stateOmega, stateOmega) = -(p.dvrot + p.K * p.K / p.R) / p.J;
    } else {
        at(stateI, stateI) = -p.R / p.L;
        at(stateI, stateOmega) = -p.K / p.L;
        at(stateOmega, stateI) = p.K / p.J;
        at(stateOmega, stateOmega) = -p.dvrot / p.J;
    }
    at(statePhi, stateOmega) = 1.0;
    at(stateOmega, statePhi) = -p.cgear / (p.i * p.J);
    // F / i = cgear (phi / i - x), so the ratio cancels in the x term and its sign turns positive.
    at(stateOmega, stateX) = p.cgear / p.J;
    at(stateX, stateV) = 1.0;
    at(stateV, statePhi) = p.cgear / p.m;
    at(stateV, stateX) = -(p.cgear * p.i + p.cbreak) / p.m;
    at(stateV, stateV) = -p.dvtrans / p.m;
    return jacobian;
}

std::string unusableForwardParameter(const DriveParameters& p) {
    const auto values = p.dialogValues();
    for (std::size_t index = 0; index + 1 < parameterCount; ++index) {  // xic plays no part
        const std::string_view name = parameterNames[index];
        const bool divisor = divisorNamed(name) || (name == "R" && currentFollowsVoltage(p));
        // NaN and infinity fail for each parameter checked, zero only for a divisor; negative
        // values pass.
        if (!std::isfinite(values[index]) || (divisor && values[index] == 0.0)) return std::string(name);
    }
    return {};
}

std::string forwardParameterProblem(const DriveParameters& p) {
    const std::string name = unusableForwardParameter(p);
    if (name.empty()) return {};
    const double value = p.byIndex(*parameterIndex(name));
    // R = 0 is reported only where L = 0, so the message can say that both are 0.
    if (value == 0.0 && name == "R") {
        return "parameters \"R\" and \"L\" are both 0: with L = 0 the current follows V as "
               "I = (V - K omega) / R, which R = 0 leaves undefined; give R, or L for the full model";
    }
    const Divisor* divisor = divisorNamed(name);
    // NaN and infinity compare unequal to 0 and so get the plain sentence below, as does a zero K,
    // cgear or i, whose meaning is empty.
    if (value == 0.0 && divisor && !divisor->meaning.empty()) {
        return "parameter " + inQuotes(name) + " " + std::string(divisor->meaning);
    }
    return "parameter " + inQuotes(name) + " must be finite (and non-zero) for the forward model";
}

}  // namespace drive
