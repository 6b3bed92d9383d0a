// A drive that follows z exactly has the current, speed and voltage of the
// physics written out in the test. The check's peaks must be their true
// largest magnitudes over the run, however coarsely the run is sampled: the
// searches on the exact state locate the turning points between the samples.
#include <gtest/gtest.h>

#include "drive_formula_reference.h"
#include "exact_following.h"
#include "formula_voltage.h"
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

    EXPECT_NEAR(report.current().value, current, 1e-10 * current);
    EXPECT_NEAR(report.speed().value, speed, 1e-10 * speed);
    EXPECT_NEAR(report.voltage().value, volts, 1e-10 * volts);
    EXPECT_LT(report.trackingError().value, 1e-12);
    // Each peak's time is where the signal has that value.
    const auto at = drive_test::exactFollowing(c.parameters, move.at(report.current().t));
    EXPECT_NEAR(std::abs(at.current), current, 1e-10 * current);
}

INSTANTIATE_TEST_SUITE_P(Table, ExactFollowingPeaks, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

}  // namespace
