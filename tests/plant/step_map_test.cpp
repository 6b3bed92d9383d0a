// The step maps against Eigen's matrix exponential of the augmented matrix,
// which holds V linear over the step as two more states and the offset as
// a third: the same map, computed another way.
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include <Eigen/Core>
#include <unsupported/Eigen/MatrixFunctions>

#include "drive_formula_reference.h"
#include "step_map.h"

namespace {

using namespace drive;

struct MapCase {
    const char* name;
    double h;
};

// Short steps, and long ones that the map halves and doubles back up.
const MapCase cases[] = {{"Millisecond", 1e-3}, {"TenthOfASecond", 0.1}, {"TwoSeconds", 2.0}};

void PrintTo(const MapCase& item, std::ostream* stream) { *stream << item.name; }

class StepMapAgainstEigen : public testing::TestWithParam<MapCase> {};

TEST_P(StepMapAgainstEigen, LinearVoltageMapIsTheAugmentedExponential) {
    const double h = GetParam().h;
    DriveParameters p = drive_test::exampleParameters();
    p.cgear = 40;  // a faster gear mode, so that the long steps are long for it
    const LinearForwardModel model = linearForwardModel(p);
    // States y, u = V(0), w = h V'(0), 1: u' = w / h, y' = A y + b u + c.
    Eigen::Matrix<double, 8, 8> X = Eigen::Matrix<double, 8, 8>::Zero();
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) X(row, column) = model.A[row * 5 + column] * h;
        X(row, 5) = model.b[row] * h;
        X(row, 7) = model.c[row] * h;
    }
    X(5, 6) = 1.0;
    const Eigen::Matrix<double, 8, 8> E = X.exp();

    const VoltageNodes& nodes = VoltageNodes::ofDegree(1);
    StepMaps maps(model, nodes);
    // The map's response to the state's unit vectors and to V at either end.
    const auto response = [&](ForwardState y, double v0, double v1) {
        const double values[] = {v0, v1};
        const ForwardState next = maps.propagate(y, values, false, h);
        return next;
    };
    const ForwardState zero{};
    const ForwardState offset = response(zero, 0.0, 0.0);
    for (int row = 0; row < 5; ++row) EXPECT_NEAR(offset[row], E(row, 7), 1e-13 * (1 + std::abs(E(row, 7)))) << row;
    for (int column = 0; column < 5; ++column) {
        ForwardState unit{};
        unit[column] = 1.0;
        const ForwardState next = response(unit, 0.0, 0.0);
        for (int row = 0; row < 5; ++row) {
            EXPECT_NEAR(next[row] - offset[row], E(row, column), 1e-13 * (1 + std::abs(E(row, column))))
                << row << "," << column;
        }
    }
    // V from 1 to 1 is u = 1, w = 0; from 0 to 1 is u = 0, w = 1.
    const ForwardState held = response(zero, 1.0, 1.0), ramp = response(zero, 0.0, 1.0);
    for (int row = 0; row < 5; ++row) {
        const double scale = 1e-13 * (std::abs(E(row, 5)) + std::abs(E(row, 6)) + 1e-3);
        EXPECT_NEAR(held[row] - offset[row], E(row, 5), scale) << row;
        EXPECT_NEAR(ramp[row] - offset[row], E(row, 6), scale) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StepMapAgainstEigen, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// A step a sliver longer than a length already mapped takes that map on
// its V over the map's length, then goes on for the sliver: the state of a
// map made for the step's own length, at every degree of V and with the
// fewer nodes of a lower one. V squeezed into the map's length instead
// would be off by the sliver's first power: here 4e-10 of V's change.
TEST(StepMapSliver, GivesTheStateOfTheStepsOwnLength) {
    DriveParameters p = drive_test::exampleParameters();
    p.cgear = 40;
    const LinearForwardModel model = linearForwardModel(p);
    const double nominal = 0.1, h = nominal * (1.0 + 4e-10);
    const ForwardState y = {0.01, -0.2, 3.0, 0.02, -0.1};
    for (const int degree : {1, 3, 5, 11}) {
        const VoltageNodes& nodes = VoltageNodes::ofDegree(degree);
        for (const int given : {degree, (degree + 1) / 2}) {
            // A V that changes by about 100 V over the step.
            const VoltageNodes& at = VoltageNodes::ofDegree(given);
            std::vector<double> values;
            for (std::size_t l = 0; l < at.count(); ++l) {
                const double r = at.fraction(l);
                values.push_back(40.0 + 100.0 * r - 30.0 * r * r * r + 7.0 * std::pow(r, given));
            }
            StepMaps slivered(model, nodes), own(model, nodes);
            slivered.propagate(y, given, values, false, nominal);  // maps the nominal length first
            const ForwardState taken = slivered.propagate(y, given, values, false, h);
            const ForwardState exact = own.propagate(y, given, values, false, h);
            for (std::size_t row = 0; row < forwardStateCount; ++row) {
                EXPECT_NEAR(taken[row], exact[row], 1e-13 * (std::abs(exact[row]) + 1e-3))
                    << "degree " << degree << ", V of degree " << given << ", row " << row;
            }
        }
    }
}

}  // namespace
