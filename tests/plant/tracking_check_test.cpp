/*
 * Drives the tracking check with voltages from an independent reference formula and looks at the
 * errors it reports. With the formula's exact V the simulated drive must follow the move almost
 * perfectly, and a V wrong by a thousandth must show clearly. V known only at the samples lies
 * between these, with an error set by the step. The remaining tests feed a nan voltage and a zero
 * parameter, which must end in a UserError with a message the user can act on.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "drive_formula_reference.h"
#include "formula_voltage.h"
#include "rest_to_rest_move.h"
#include "tracking_check.h"
#include "user_error.h"

namespace {

using namespace drive;

using drive_test::FormulaVoltage;

// Samples a quarter longer than the move lasts, so drift after the stop counts too. A 2 s move at
// 0.01 s runs to 2.5 s, which makes 250 steps and 251 samples.
TrackingReport checkWithGain(const DriveParameters& p, const RestToRestMove& move, double gain, double step) {
    FormulaVoltage voltage(p, move, gain);
    TrackingCheck check(p, voltage);
    RestToRestMoveSampler sampler(move, drive::SampleStep(step), move.duration() * 1.25);
    TrajectorySample sample;
    while (sampler.next(sample)) check.addSample(sample, voltage.voltageAt(sample.t));
    return check.report();
}

TEST(TrackingCheck, ReferenceFormulaMatchesTheGivenExamples) {
    const DriveParameters p = drive_test::exampleParameters();
    EXPECT_NEAR(drive_test::referenceVoltage(p, {1, 2, 3, 4, 5, 6}), 233.375, 1e-12);
    EXPECT_NEAR(drive_test::referenceVoltage(p, {0, 0, 0, 0, 0, 0}), -16.0, 1e-12);
}

TEST(TrackingCheck, CorrectVoltageTracksToTheSolversTolerance) {
    const DriveParameters p = drive_test::exampleParameters();
    const RestToRestMove move(0.0, 1.0, 2.0);
    const TrackingReport report = checkWithGain(p, move, 1.0, 0.01);
    EXPECT_EQ(report.samples, 251u);
    EXPECT_LT(report.trackingError().value, 1e-8);
    // A drive that never moved would show no large voltage, current or speed, so these lower
    // bounds prove the small error was earned by a real motion.
    EXPECT_GT(report.voltage().value, 100.0);
    EXPECT_GT(report.current().value, 1.0);
    EXPECT_GT(report.speed().value, 1.0);
}

// The error must exceed 1e-4 for a gain off by 0.1 % either way, ten thousand times the 1e-8
// allowed for the right voltage.
TEST(TrackingCheck, WrongVoltageShowsAtOnce) {
    const DriveParameters p = drive_test::exampleParameters();
    const RestToRestMove move(0.0, 1.0, 2.0);
    EXPECT_GT(checkWithGain(p, move, 1.001, 0.01).trackingError().value, 1e-4);
    EXPECT_GT(checkWithGain(p, move, 0.999, 0.01).trackingError().value, 1e-4);
}

// Between samples of a table only a linear voltage is known: the error then
// comes from the sampling and shrinks with the square of the step.
TEST(TrackingCheck, LinearVoltageErrorShrinksWithTheSampling) {
    const DriveParameters p = drive_test::exampleParameters();
    const RestToRestMove move(0.0, 1.0, 2.0);
    const auto checkTable = [&](double step) {
        LinearVoltage voltage;
        TrackingCheck check(p, voltage);
        RestToRestMoveSampler sampler(move, drive::SampleStep(step), 2.0);
        TrajectorySample sample;
        while (sampler.next(sample)) check.addSample(sample, drive_test::referenceVoltage(p, sample.z));
        return check.report().trackingError().value;
    };
    const double coarse = checkTable(0.05);
    const double fine = checkTable(0.005);
    EXPECT_LT(coarse, 1e-2);
    // The lower bound keeps the coarse error well above the solver's own, so that the ratio below
    // measures the sampling.
    EXPECT_GT(coarse, 1e-4);
    // A step ten times shorter should cut a quadratic error about a hundredfold; asking for fifty
    // leaves a margin of two.
    EXPECT_LT(fine, coarse / 50);
}

TEST(TrackingCheck, NonFiniteVoltageIsAnErrorNotAResult) {
    const DriveParameters p = drive_test::exampleParameters();
    LinearVoltage voltage;
    TrackingCheck check(p, voltage);
    TrajectorySample sample;
    // The first sample only starts the run; the nan comes with the second, and the message counts
    // from one, hence "sample 2".
    check.addSample(sample, 0.0);
    sample.t = 0.1;
    try {
        check.addSample(sample, std::nan(""));
        // Reached only if nothing was thrown, which would otherwise let the test pass.
        ADD_FAILURE() << "propagated a nan voltage";
    } catch (const UserError& error) {
        EXPECT_NE(std::string(error.what()).find("V is nan at t = 0.1 (sample 2)"), std::string::npos)
            << error.what();
    }
}

TEST(TrackingCheck, RefusesParametersTheModelDividesBy) {
    DriveParameters p = drive_test::exampleParameters();
    p.J = 0.0;
    LinearVoltage voltage;
    try {
        // The constructor itself must throw, before any sample is taken.
        TrackingCheck check(p, voltage);
        ADD_FAILURE() << "accepted J = 0";
    } catch (const UserError& error) {
        EXPECT_NE(std::string(error.what()).find("--check: parameter \"J\" is 0"), std::string::npos)
            << error.what();
    }
}

}  // namespace
