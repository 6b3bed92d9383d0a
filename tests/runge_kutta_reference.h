// A plant integrated in the test by the classical fourth-order Runge-Kutta
// method in fixed steps, driven by the voltage of the test's own formula with
// the block's parameters, from the state consistent with the move's start in
// the plant's parameters: the figures of a mismatched plant by a method that
// shares nothing with the solver's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "drive_formula_reference.h"
#include "forward_model.h"
#include "rest_to_rest_move.h"

namespace drive_test {

struct ReferenceFigures {
    double voltage = 0, current = 0, speed = 0, error = 0;  // largest magnitudes at the steps
};

inline ReferenceFigures rungeKuttaFigures(const drive::DriveParameters& block, const drive::DriveParameters& plant,
                                          const drive::ContinuousTrajectory& move, double until, int steps) {
    using drive::ForwardState;
    const double h = until / steps;
    ForwardState y = drive::consistentState(plant, move.at(0.0));
    const auto f = [&](double t, const ForwardState& state) {
        ForwardState dydt{};
        drive::forwardDerivatives(plant, referenceVoltage(block, move.at(t)), state.data(), dydt.data());
        return dydt;
    };
    const auto plus = [](ForwardState a, const ForwardState& b, double scale) {
        for (std::size_t k = 0; k < a.size(); ++k) a[k] += scale * b[k];
        return a;
    };
    ReferenceFigures figures;
    const auto record = [&](double t) {
        const auto z = move.at(t);
        figures.voltage = std::max(figures.voltage, std::abs(referenceVoltage(block, z)));
        figures.current = std::max(figures.current, std::abs(y[drive::stateI]));
        figures.speed = std::max(figures.speed, std::abs(y[drive::stateOmega]));
        figures.error = std::max(figures.error, std::abs(y[drive::stateX] - z[0]));
    };
    record(0.0);
    for (int k = 0; k < steps; ++k) {
        const double t = k * h;
        const ForwardState k1 = f(t, y);
        const ForwardState k2 = f(t + h / 2, plus(y, k1, h / 2));
        const ForwardState k3 = f(t + h / 2, plus(y, k2, h / 2));
        const ForwardState k4 = f(t + h, plus(y, k3, h));
        for (std::size_t i = 0; i < y.size(); ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
        record((k + 1) * h);
    }
    return figures;
}

}  // namespace drive_test
