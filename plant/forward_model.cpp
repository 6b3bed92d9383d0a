#include "forward_model.h"

#include <cmath>

namespace drive {

ForwardState consistentState(const DriveParameters& p, const std::array<double, trajectoryOrder>& z) {
    // Gear force and its first two derivatives from the mass's equation.
    const double force = p.m * z[2] + p.dvtrans * z[1] + p.cbreak * (z[0] - p.x0);
    const double forceRate = p.m * z[3] + p.dvtrans * z[2] + p.cbreak * z[1];
    const double forceAcceleration = p.m * z[4] + p.dvtrans * z[3] + p.cbreak * z[2];
    const double phi = p.i * z[0] + force / p.cgear;
    const double omega = p.i * z[1] + forceRate / p.cgear;
    const double omegaRate = p.i * z[2] + forceAcceleration / p.cgear;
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
    const double force = p.cgear * (y[statePhi] - p.i * y[stateX]);
    dydt[stateI] = (voltage - p.R * y[stateI] - p.K * y[stateOmega]) / p.L;
    dydt[statePhi] = y[stateOmega];
    dydt[stateOmega] = (p.K * y[stateI] - p.dvrot * y[stateOmega] - force / p.i) / p.J;
    dydt[stateX] = y[stateV];
    dydt[stateV] = (force - p.dvtrans * y[stateV] - p.cbreak * (y[stateX] - p.x0)) / p.m;
}

LinearForwardModel linearForwardModel(const DriveParameters& p) {
    LinearForwardModel model;
    model.A = forwardJacobian(p);
    model.b[stateI] = 1.0 / p.L;
    model.c[stateV] = p.cbreak * p.x0 / p.m;
    return model;
}

std::array<double, forwardStateCount * forwardStateCount> forwardJacobian(const DriveParameters& p) {
    std::array<double, forwardStateCount * forwardStateCount> jacobian{};
    const auto at = [&](std::size_t row, std::size_t column) -> double& {
        return jacobian[row * forwardStateCount + column];
    };
    at(stateI, stateI) = -p.R / p.L;
    at(stateI, stateOmega) = -p.K / p.L;
    at(statePhi, stateOmega) = 1.0;
    at(stateOmega, stateI) = p.K / p.J;
    at(stateOmega, statePhi) = -p.cgear / (p.i * p.J);
    at(stateOmega, stateOmega) = -p.dvrot / p.J;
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
        const bool divisor = name == "L" || name == "K" || name == "J" || name == "m" || name == "cgear" ||
                             name == "i";
        if (!std::isfinite(values[index]) || (divisor && values[index] == 0.0)) return std::string(name);
    }
    return {};
}

}  // namespace drive
