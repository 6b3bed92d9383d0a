// Limits met and violated: each verdict's peak and time against the drive
// that follows z exactly, evaluated in the test in continuous time.
#include <cmath>
#include <gtest/gtest.h>

#include "exact_following.h"
#include "formula_voltage.h"
#include "move_check.h"

namespace {

using namespace drive;

struct LimitCase {
    const char* name;
    double from, to;
    Limits limits;
};

// The example move 0 -> 0.1 m in 1 s peaks at 47.85 A, 7.04 rad/s and
// 245.3 V; at rest at 1 m the brake alone takes 8 A.
const LimitCase cases[] = {
    {"AllMet", 0.0, 0.1, {{DriveSignal::current, 50}, {DriveSignal::speed, 8}, {DriveSignal::voltage, 250},
                          {DriveSignal::trackingError, 1e-6}}},
    {"CurrentViolated", 0.0, 0.1, {{DriveSignal::current, 40}}},
    {"SpeedViolatedCurrentMet", 0.0, 0.1, {{DriveSignal::speed, 5}, {DriveSignal::current, 48}}},
    {"VoltageViolatedJustAbove", 0.0, 0.1, {{DriveSignal::voltage, 245.25}}},
    {"HoldingCurrentAtTheStart", 1.0, 1.05, {{DriveSignal::current, 7.5}}},
    {"ErrorBelowTheSolversNoise", 0.0, 0.1, {{DriveSignal::trackingError, 1e-15}}},
};

void PrintTo(const LimitCase& item, std::ostream* stream) { *stream << item.name; }

double exactSignal(DriveSignal signal, const drive_test::ExactSignals& s) {
    switch (signal) {
        case DriveSignal::voltage: return s.voltage;
        case DriveSignal::current: return s.current;
        case DriveSignal::speed: return s.speed;
        case DriveSignal::torque: return s.torque;
        case DriveSignal::power: return s.power;
        case DriveSignal::acceleration: return s.acceleration;
        case DriveSignal::trackingError:
        case DriveSignal::rmsCurrent: return 0.0;
    }
    return 0.0;
}

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, VerdictPeakAndFirstViolation) {
    const LimitCase& c = GetParam();
    const DriveParameters p = drive_test::exampleParameters();
    const RestToRestMove move(c.from, c.to, 1.0);
    const double until = 1.2;
    drive_test::FormulaVoltage voltage(p, move);
    const TrackingReport report = checkMove(p, voltage, move, {SampleStep::fromText("0.05"), until}, c.limits);
    const auto verdicts = report.verdicts(c.limits);
    ASSERT_EQ(verdicts.size(), c.limits.size());

    bool allOk = true;
    for (const LimitVerdict& verdict : verdicts) {
        const DriveSignal signal = verdict.limit.signal;
        SCOPED_TRACE(std::string(signalName(signal)));
        if (signal == DriveSignal::trackingError) {
            // The matched drive's error is the solver's alone.
            EXPECT_LT(verdict.peak, 1e-9);
            EXPECT_EQ(verdict.ok, verdict.peak <= verdict.limit.value);
            allOk = allOk && verdict.ok;
            continue;
        }
        const auto f = [&](double t) { return exactSignal(signal, drive_test::exactFollowing(p, move.at(t))); };
        const double peak = drive_test::largestMagnitude(f, 0.0, until);
        const bool ok = peak <= verdict.limit.value;
        EXPECT_EQ(verdict.ok, ok);
        EXPECT_NEAR(verdict.peak, peak, 1e-8 * peak);
        if (ok) {
            EXPECT_NEAR(std::abs(f(verdict.t)), peak, 1e-8 * peak);  // the time of the peak
        } else {
            EXPECT_NEAR(verdict.t, drive_test::firstTimeAbove(f, verdict.limit.value, 0.0, until), 1e-9);
        }
        allOk = allOk && ok;
    }
    EXPECT_EQ(allMet(verdicts), allOk);
}

INSTANTIATE_TEST_SUITE_P(Table, Limits, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A nan seen anywhere is the peak from then on: nothing is known of the
// signal's size, so no limit can be said to hold, whatever came before or
// after it.
TEST(Peak, ANanOnceSeenIsThePeakAndBreaksEveryLimit) {
    const double nan = std::nan("");
    const struct {
        std::vector<double> magnitudes;  // offered at t = 0, 1, 2, ...
        double value, t;                 // value nan: the peak is nan
    } cases[] = {
        {{1, 3, 2}, 3, 1},
        {{nan}, nan, 0},
        {{1, nan, 5}, nan, 1},
        {{7, 2, nan}, nan, 2},
        {{nan, nan, 9}, nan, 0},
    };
    for (const auto& item : cases) {
        Peak peak;
        for (std::size_t k = 0; k < item.magnitudes.size(); ++k) peak.offer(item.magnitudes[k], static_cast<double>(k));
        EXPECT_EQ(std::isnan(peak.value), std::isnan(item.value)) << item.magnitudes.size() << " " << peak.value;
        if (!std::isnan(item.value)) {
            EXPECT_EQ(peak.value, item.value);
        }
        EXPECT_EQ(peak.t, item.t) << peak.value;
        std::array<Peak, driveSignalCount> peaks{};
        peaks[static_cast<std::size_t>(DriveSignal::voltage)] = peak;
        const auto verdicts = judgeLimits(peaks, {}, {{DriveSignal::voltage, 1e300}});
        EXPECT_EQ(verdicts.front().ok, !std::isnan(item.value));
    }
}

}  // namespace
