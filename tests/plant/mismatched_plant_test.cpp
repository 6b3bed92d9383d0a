// A plant whose parameters differ from the block's: what the parameter error
// costs in tracking error, current and speed, against a classical fourth-order
// Runge-Kutta integration of the same equations in steps of 10 us.
#include <gtest/gtest.h>

#include "drive_formula_reference.h"
#include "formula_voltage.h"
#include "move_check.h"

namespace {

using namespace drive;

struct RungeKuttaPeaks {
    double error = 0, current = 0, speed = 0;
};

// The plant from the state consistent with the move's start in its own
// parameters, driven by the block's voltage.
RungeKuttaPeaks integrate(const DriveParameters& block, const DriveParameters& plant, const RestToRestMove& move,
                          double until, int steps) {
    const double h = until / steps;
    ForwardState y = consistentState(plant, move.at(0.0));
    const auto f = [&](double t, const ForwardState& state) {
        ForwardState dydt{};
        forwardDerivatives(plant, drive_test::referenceVoltage(block, move.at(t)), state.data(), dydt.data());
        return dydt;
    };
    const auto plus = [](ForwardState a, const ForwardState& b, double scale) {
        for (std::size_t k = 0; k < a.size(); ++k) a[k] += scale * b[k];
        return a;
    };
    RungeKuttaPeaks peaks;
    const auto record = [&](double t) {
        peaks.error = std::max(peaks.error, std::abs(y[stateX] - move.at(t)[0]));
        peaks.current = std::max(peaks.current, std::abs(y[stateI]));
        peaks.speed = std::max(peaks.speed, std::abs(y[stateOmega]));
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
    return peaks;
}

TEST(MismatchedPlant, TrackingErrorAndPeaksAreTheIntegratedPlants) {
    const DriveParameters block = drive_test::exampleParameters();
    DriveParameters plant = block;
    plant.m *= 1.05;
    plant.cbreak *= 0.96;
    plant.K *= 1.02;
    plant.cgear *= 0.9;
    const RestToRestMove move(0.0, 0.1, 1.0);
    const double until = 1.5;
    drive_test::FormulaVoltage voltage(block, move);
    // Ten samples for the move: the peaks between them come from the solver.
    const TrackingReport report = checkMove(plant, voltage, move, {0.1, until}, {});
    const RungeKuttaPeaks reference = integrate(block, plant, move, until, 150000);

    EXPECT_GT(reference.error, 1e-4);  // a real error, far above the solver's
    EXPECT_NEAR(report.trackingError().value, reference.error, 1e-6 * reference.error);
    EXPECT_NEAR(report.current().value, reference.current, 1e-7 * reference.current);
    EXPECT_NEAR(report.speed().value, reference.speed, 1e-7 * reference.speed);
}

}  // namespace
