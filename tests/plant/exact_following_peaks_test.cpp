// A drive that follows z exactly has the current, speed and voltage of the
// physics written out in the test. The check's peaks must be their true
// largest magnitudes over the run, however coarsely the run is sampled: the
// searches on the exact state locate the turning points between the samples.
// Its heat figures are the integrals of its current and power, of
// polynomials in t during the move and constants after it, integrated here
// exactly by Gauss-Legendre.
#include <gtest/gtest.h>

#include "drive_formula_reference.h"
#include "exact_following.h"
#include "formula_voltage.h"
#include "gauss_legendre_points.h"
#include "move_check.h"

namespace {

using namespace drive;

using drive_test::FormulaVoltage;

DriveParameters stiffAndHeavy() {
    DriveParameters p = drive_test::exampleParameters();
    p.cgear = 400;
    p.m = 12;
    p.J = 0.01;
    p.cbreak = 0.5;
    p.x0 = -0.2;
    p.i = 31.4;
    return p;
}

struct PeakCase {
    const char* name;
    DriveParameters parameters;
    double from, to, duration, step, until;
};

const PeakCase cases[] = {
    {"ExampleFineSteps", drive_test::exampleParameters(), 0.0, 0.1, 1.0, 1e-3, 1.5},
    {"ExampleTenSamples", drive_test::exampleParameters(), 0.0, 0.1, 1.0, 0.1, 1.0},
    {"ExampleOneOddStep", drive_test::exampleParameters(), -1.0, 2.0, 1.5, 0.37, 2.0},
    {"StiffGearShortMove", stiffAndHeavy(), 0.3, -0.45, 0.2, 0.013, 0.25},
};

void PrintTo(const PeakCase& item, std::ostream* stream) { *stream << item.name; }

class ExactFollowingPeaks : public testing::TestWithParam<PeakCase> {};

TEST_P(ExactFollowingPeaks, AreTheTrueMaximaOverTheRun) {
    const PeakCase& c = GetParam();
    const RestToRestMove move(c.from, c.to, c.duration);
    FormulaVoltage voltage(c.parameters, move);
    const TrackingReport report = checkMove(c.parameters, voltage, move, {SampleStep(c.step), c.until}, {});

    const auto signal = [&](double drive_test::ExactSignals::*which) {
        return drive_test::largestExact(c.parameters, move, which, 0.0, report.lastTime);
    };
    const double current = signal(&drive_test::ExactSignals::current);
    const double speed = signal(&drive_test::ExactSignals::speed);
    const double volts = signal(&drive_test::ExactSignals::voltage);
    const double torque = signal(&drive_test::ExactSignals::torque);
    const double power = signal(&drive_test::ExactSignals::power);
    const double acceleration = signal(&drive_test::ExactSignals::acceleration);

    EXPECT_NEAR(report.torque().value, torque, 1e-10 * torque);
    EXPECT_NEAR(report.power().value, power, 1e-10 * power);
    EXPECT_NEAR(report.acceleration().value, acceleration, 1e-10 * acceleration);
    EXPECT_NEAR(report.current().value, current, 1e-10 * current);
    EXPECT_NEAR(report.speed().value, speed, 1e-10 * speed);
    EXPECT_NEAR(report.voltage().value, volts, 1e-10 * volts);
    EXPECT_LT(report.trackingError().value, 1e-12);
    // Each peak's time is where the signal has that value.
    const auto at = drive_test::exactFollowing(c.parameters, move.at(report.current().t));
    EXPECT_NEAR(std::abs(at.current), current, 1e-10 * current);
}

TEST_P(ExactFollowingPeaks, HeatFiguresAreTheIntegralsOfTheExactSignals) {
    const PeakCase& c = GetParam();
    const RestToRestMove move(c.from, c.to, c.duration);
    FormulaVoltage voltage(c.parameters, move);
    const TrackingReport report = checkMove(c.parameters, voltage, move, {SampleStep(c.step), c.until}, {});
    const double end = report.lastTime;
    ASSERT_GE(end, c.duration);

    // The move's signals are polynomials of degree 11 at most, their
    // products of 22: 40 pieces of 10 points are exact to rounding.
    const auto integral = [&](auto&& f) {
        return static_cast<double>(drive_test::gaussIntegral(f, 0.0L, c.duration, 40) +
                                   drive_test::gaussIntegral(f, c.duration, end, 1));
    };
    const auto exact = [&](long double t) { return drive_test::exactFollowing(c.parameters, move.at(static_cast<double>(t))); };
    const double squared = integral([&](long double t) {
        const long double current = exact(t).current;
        return current * current;
    });
    const double energy = integral([&](long double t) {
        const drive_test::ExactSignals s = exact(t);
        return static_cast<long double>(s.voltage) * s.current;
    });
    const double rms = std::sqrt(squared / end);
    EXPECT_NEAR(report.rmsCurrent().value, rms, 1e-10 * rms);
    EXPECT_EQ(report.rmsCurrent().t, end);
    EXPECT_NEAR(report.copperLoss, c.parameters.R * squared, 1e-10 * c.parameters.R * squared);
    EXPECT_NEAR(report.energy, energy, 1e-10 * std::abs(energy));
}

INSTANTIATE_TEST_SUITE_P(Table, ExactFollowingPeaks, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

}  // namespace
