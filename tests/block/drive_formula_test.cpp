// The formula's exact bits. The expected values come from an independent
// evaluation of the same grouping with each square the nearest double (x
// times x); the test runs in the default build and in one with
// -march=native, where contraction into fused multiply-add would change the
// last bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "drive_formula.h"
#include "drive_voltage_cases.h"

namespace {

// Expected where a finite, nonzero value is divided by zero, or where an infinite input passes
// through.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The same eleven values as the first eleven of HandRecord's example parameters. They are all
// short binary fractions, and so are the results 233.375 and -16, which a double holds exactly.
DriveParameters example() { return {2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5}; }

// One named case, with its name printed on failure. The inputs are in the order z, z1 to z5.
struct ValueCase {
    const char* name;
    DriveParameters parameters;
    double inputs[6];
    double expected;  // NaN means any NaN
};

// Works on a copy, so calls can be nested to change two fields, as the zero over zero case does.
DriveParameters with(DriveParameters p, double DriveParameters::*field, double value) {
    p.*field = value;
    return p;
}

// The fields not set here are zero, which removes the other terms. The four set to 1 cannot be
// left at zero: the cases below show that a zero K or i gives inf, and a zero cgear can give nan.
// With z1 = 3 the voltage is then 3.
DriveParameters backEmfOnly() {
    DriveParameters p{};
    p.R = 1;
    p.K = 1;
    p.cgear = 1;
    p.i = 1;
    return p;
}

TEST(DriveFormula, ExactValuesAndSpecialValues) {
    const ValueCase cases[] = {
        {"example inputs 1..6", example(), {1, 2, 3, 4, 5, 6}, 233.375},
        {"example at rest", example(), {0, 0, 0, 0, 0, 0}, -16.0},
        {"back EMF alone", backEmfOnly(), {0, 3, 0, 0, 0, 0}, 3.0},
        // A motor wired the other way round: V = K omega changes sign with K,
        // since the square of K divides by K once.
        {"back EMF of a negative motor constant", with(backEmfOnly(), &DriveParameters::K, -2), {0, 3, 0, 0, 0, 0},
         -6.0},
        {"example with the motor constant negated", with(example(), &DriveParameters::K, -0.25), {1, 2, 3, 4, 5, 6},
         -233.375},
        {"zero motor constant", with(example(), &DriveParameters::K, 0), {1, 2, 3, 4, 5, 6}, inf},
        {"zero gear ratio", with(example(), &DriveParameters::i, 0), {1, 2, 3, 4, 5, 6}, inf},
        {"zero over zero", with(with(example(), &DriveParameters::cgear, 0), &DriveParameters::x0, 0),
         {0, 0, 0, 0, 0, 0}, nan},
        {"infinite fifth derivative", example(), {0, 0, 0, 0, 0, inf}, inf},
        {"infinity times zero mass", with(example(), &DriveParameters::m, 0), {0, 0, 0, 0, 0, inf}, nan},
        {"NaN input", example(), {1, 2, nan, 4, 5, 6}, nan},
        {"NaN parameter", with(example(), &DriveParameters::dvtrans, nan), {1, 2, 3, 4, 5, 6}, nan},
    };
    // Values are compared by their bits, which also tells 0.0 from -0.0. A nan can have many bit
    // patterns and is unequal to itself, so those cases ask just whether the result is one.
    for (const ValueCase& c : cases) {
        const double v = driveVoltage(c.parameters, c.inputs);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(v)) << c.name << ": " << v;
        } else {
            EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(c.expected)) << c.name << ": " << v;
        }
    }
}

// Puts a nan into one place at a time, eleven parameters and then six inputs, with ordinary values
// elsewhere. A term left out of the formula, or a branch that swallows a nan, would show as a
// number.
TEST(DriveFormula, NaNInAnyParameterOrInputGivesNaN) {
    double DriveParameters::*fields[] = {
        &DriveParameters::R,       &DriveParameters::L,     &DriveParameters::K,
        &DriveParameters::J,       &DriveParameters::dvrot, &DriveParameters::m,
        &DriveParameters::dvtrans, &DriveParameters::cgear, &DriveParameters::i,
        &DriveParameters::cbreak,  &DriveParameters::x0};
    const double inputs[6] = {1, 2, 3, 4, 5, 6};
    for (auto field : fields) {
        EXPECT_TRUE(std::isnan(driveVoltage(with(example(), field, nan), inputs)));
    }
    for (int k = 0; k < 6; ++k) {
        // A fresh copy each time, so that the nan of the previous round does not hide this one.
        double u[6] = {1, 2, 3, 4, 5, 6};
        u[k] = nan;
        EXPECT_TRUE(std::isnan(driveVoltage(example(), u))) << "input " << k;
    }
}

// Takes a reference to an array of exactly 11, so one of another length does not compile. The
// values fill the fields in the order they are declared; reordering DriveParameters would silently
// change what each case means.
DriveParameters fromArray(const double (&p)[11]) {
    return {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10]};
}

// The expected value is stored as a bit pattern, so a difference in the last bit fails. Printing
// in hexadecimal keeps that bit visible, where the default decimal output would round it away.
TEST(DriveFormula, SquaresAreTheNearestDoubles) {
    for (const VoltageCase& c : nearestSquareCases) {
        const double v = driveVoltage(fromArray(c.parameters), c.inputs);
        EXPECT_EQ(std::bit_cast<uint64_t>(v), c.expected) << c.name << ": " << std::hexfloat << v;
    }
}

// Parameters, inputs and result are all given as bit patterns, so no decimal conversion comes
// between the table and the call.
TEST(DriveFormula, GivesTheBitsOfItsGrouping) {
    for (const VoltageBitCase& c : voltageBitCases) {
        double p[11];
        double u[6];
        for (int k = 0; k < 11; ++k) p[k] = std::bit_cast<double>(c.parameters[k]);
        for (int k = 0; k < 6; ++k) u[k] = std::bit_cast<double>(c.inputs[k]);
        const DriveParameters parameters = fromArray(p);
        EXPECT_EQ(std::bit_cast<uint64_t>(driveVoltage(parameters, u)), c.expected)
            << std::hexfloat << driveVoltage(parameters, u);
    }
}

}  // namespace
