#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

#include "drive_formula_reference.h"
#include "forward_model.h"

namespace {

using namespace drive;

// Sitting on the trajectory and driven by the trajectory's voltage, the model
// must move along the trajectory: its derivative is the trajectory's next
// derivative in every state. A wrong sign or factor anywhere shows here.
// With L = 0 the current that V leaves across R is the one the trajectory
// demands, and the inert slot does not move.
TEST(ForwardModel, OnTheTrajectoryItsDerivativesAreTheTrajectorys) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    DriveParameters p = drive_test::exampleParameters();
    for (int trial = 0; trial < 300; ++trial) {
        if (trial >= 100) {  // other parameters too, not just the example's
            for (std::size_t index = 0; index + 1 < parameterCount; ++index) {
                p.byIndex(index) = 0.5 + std::abs(value(random));
            }
        }
        if (trial >= 200) p.L = 0.0;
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
        EXPECT_NEAR(dydt[stateI], p.L == 0.0 ? 0.0 : current1, tolerance);
        EXPECT_NEAR(motorCurrent(p, voltage, y.data()), y[stateI], tolerance);
    }
}

// The Jacobian, and the linear model's A, b and current output, against the
// right-hand side and the current it uses, for L > 0 and for L = 0.
TEST(ForwardModel, LinearModelIsTheRightHandSide) {
    for (const double inductance : {0.5, 0.0}) {
        SCOPED_TRACE(inductance);
        DriveParameters p = drive_test::exampleParameters();
        p.L = inductance;
        const auto jacobian = forwardJacobian(p);
        const LinearForwardModel model = linearForwardModel(p);
        EXPECT_EQ(model.A, jacobian);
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
        // Affine in V, b its slope.
        ForwardState atZero{}, atOne{};
        forwardDerivatives(p, 0.0, base.data(), atZero.data());
        forwardDerivatives(p, 1.0, base.data(), atOne.data());
        for (std::size_t row = 0; row < forwardStateCount; ++row) {
            double linear = model.c[row];
            for (std::size_t column = 0; column < forwardStateCount; ++column) {
                linear += jacobian[row * forwardStateCount + column] * base[column];
            }
            EXPECT_NEAR(atZero[row], linear, 1e-12) << row;
            EXPECT_NEAR(atOne[row] - atZero[row], model.b[row], 1e-12) << row;
        }
        for (const double voltage : {0.0, 3.0}) {
            EXPECT_NEAR(currentOf(model, base, voltage), motorCurrent(p, voltage, base.data()), 1e-15);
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

TEST(ForwardModel, NamesTheParameterThatMakesItUnusableAndWhy) {
    struct Case {
        std::vector<std::pair<const char*, double>> changes;
        const char* name;     // the offending parameter, "" for none
        const char* problem;  // words of the message
    };
    const Case cases[] = {
        {{}, "", ""},
        {{{"L", 0.0}}, "", ""},       // the reduced model
        {{{"dvrot", 0.0}}, "", ""},   // zero damping is physical
        {{{"R", 0.0}}, "", ""},       // a superconducting winding: L alone limits the current
        {{{"K", 0.0}}, "K", "parameter \"K\" must be finite (and non-zero) for the forward model"},
        {{{"cgear", 0.0}}, "cgear", "parameter \"cgear\" must be finite (and non-zero)"},
        {{{"i", 0.0}}, "i", "parameter \"i\" must be finite (and non-zero)"},
        {{{"J", 0.0}}, "J", "parameter \"J\" is 0, which leaves the motor without inertia"},
        {{{"m", 0.0}}, "m", "parameter \"m\" is 0, which leaves the load without mass"},
        {{{"m", NAN}}, "m", "parameter \"m\" must be finite (and non-zero)"},
        {{{"cbreak", INFINITY}}, "cbreak", "parameter \"cbreak\" must be finite"},
        {{{"L", INFINITY}}, "L", "parameter \"L\" must be finite"},
        {{{"L", 0.0}, {"R", 0.0}}, "R", "parameters \"R\" and \"L\" are both 0"},
    };
    for (const Case& c : cases) {
        DriveParameters p = drive_test::exampleParameters();
        for (const auto& [name, value] : c.changes) p.byIndex(*parameterIndex(name)) = value;
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(unusableForwardParameter(p), c.name);
        const std::string problem = forwardParameterProblem(p);
        EXPECT_EQ(problem.empty(), std::string(c.name).empty()) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

}  // namespace
