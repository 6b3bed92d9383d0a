// The step maps against Eigen's matrix exponential of the augmented matrix,
// which holds V linear over the step as two more states and the offset as
// a third: the same map, computed another way.
#include <gtest/gtest.h>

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

}  // namespace
