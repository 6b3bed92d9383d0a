#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "drive_formula_reference.h"
#include "forward_model.h"

namespace {

using namespace drive;

// Sitting on the trajectory and driven by the trajectory's voltage, the model
// must move along the trajectory: its derivative is the trajectory's next
// derivative in every state. A wrong sign or factor anywhere shows here.
TEST(ForwardModel, OnTheTrajectoryItsDerivativesAreTheTrajectorys) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    DriveParameters p = drive_test::exampleParameters();
    for (int trial = 0; trial < 200; ++trial) {
        if (trial >= 100) {  // other parameters too, not just the example's
            for (std::size_t index = 0; index + 1 < parameterCount; ++index) {
                p.byIndex(index) = 0.5 + std::abs(value(random));
            }
        }
        std::array<double, 6> z{};
        for (double& entry : z) entry = value(random);
        const double voltage = drive_test::referenceVoltage(p, z);
        const ForwardState y = consistentState(p, z);
        ForwardState dydt{};
        forwardDerivatives(p, voltage, y.data(), dydt.data());

        const double force1 = p.m * z[3] + p.dvtrans * z[2] + p.cbreak * z[1];
        const double force2 = p.m * z[4] + p.dvtrans * z[3] + p.cbreak * z[2];
        const double force3 = p.m * z[5] + p.dvtrans * z[4] + p.cbreak * z[3];
        const double omega1 = p.i * z[2] + force2 / p.cgear;
        const double omega2 = p.i * z[3] + force3 / p.cgear;
        const double current1 = (p.J * omega2 + p.dvrot * omega1 + force1 / p.i) / p.K;
        const double tolerance = 1e-9 * (1.0 + std::abs(voltage));
        EXPECT_NEAR(dydt[stateX], z[1], tolerance);
        EXPECT_NEAR(dydt[stateV], z[2], tolerance);
        EXPECT_NEAR(dydt[statePhi], y[stateOmega], tolerance);
        EXPECT_NEAR(dydt[stateOmega], omega1, tolerance);
        EXPECT_NEAR(dydt[stateI], current1, tolerance);
    }
}

TEST(ForwardModel, JacobianIsTheDerivativeOfTheRightHandSide) {
    const DriveParameters p = drive_test::exampleParameters();
    const auto jacobian = forwardJacobian(p);
    const ForwardState base = {0.3, -0.2, 0.7, 1.1, -0.4};
    for (std::size_t column = 0; column < forwardStateCount; ++column) {
        ForwardState plus = base;
        ForwardState minus = base;
        plus[column] += 1e-6;
        minus[column] -= 1e-6;
        ForwardState fPlus{};
        ForwardState fMinus{};
        forwardDerivatives(p, 3.0, plus.data(), fPlus.data());
        forwardDerivatives(p, 3.0, minus.data(), fMinus.data());
        for (std::size_t row = 0; row < forwardStateCount; ++row) {
            EXPECT_NEAR((fPlus[row] - fMinus[row]) / 2e-6, jacobian[row * forwardStateCount + column], 1e-6)
                << row << "," << column;
        }
    }
}

TEST(ForwardModel, RestStateCarriesTheBrakeForce) {
    const DriveParameters p = drive_test::exampleParameters();
    // At rest at z = 1 the brake pushes with cbreak (1 - x0) = 4; the gear
    // holds it with I = F / (i K) = 8 A, and V = R I = 16 V.
    const ForwardState y = consistentState(p, {1, 0, 0, 0, 0, 0});
    EXPECT_DOUBLE_EQ(y[stateI], 8.0);
    EXPECT_DOUBLE_EQ(y[statePhi], 2.0 + 4.0 / 4.0);
    EXPECT_DOUBLE_EQ(y[stateOmega], 0.0);
    EXPECT_DOUBLE_EQ(drive_test::referenceVoltage(p, {1, 0, 0, 0, 0, 0}), 16.0);
}

TEST(ForwardModel, NamesTheParameterThatMakesItUnusable) {
    DriveParameters p = drive_test::exampleParameters();
    EXPECT_EQ(unusableForwardParameter(p), "");
    for (const char* name : {"L", "K", "J", "m", "cgear", "i"}) {
        DriveParameters zero = p;
        zero.byIndex(*parameterIndex(name)) = 0.0;
        EXPECT_EQ(unusableForwardParameter(zero), name);
    }
    DriveParameters infinite = p;
    infinite.cbreak = INFINITY;
    EXPECT_EQ(unusableForwardParameter(infinite), "cbreak");
    DriveParameters noDamping = p;
    noDamping.dvrot = 0.0;  // zero damping is physical
    EXPECT_EQ(unusableForwardParameter(noDamping), "");
}

}  // namespace
