// A table's check against an integration of each interval on its own, and
// against itself with its times shifted: the exact propagation leaves nothing
// but rounding.
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "drive_formula_reference.h"
#include "interval_integration.h"
#include "tracking_check.h"

namespace {

using namespace drive;

// z = a sin(2 pi f (t - t0)) and its derivatives: a smooth table the block
// could be given, starting anywhere in time.
struct SineTable {
    double start, step;
    int samples;
    double amplitude = 0.01, frequency = 2.0;

    drive_test::ReferenceRun run(const DriveParameters& p) const {
        drive_test::ReferenceRun table;
        const double w = 2 * std::numbers::pi * frequency;
        for (int k = 0; k < samples; ++k) {
            TrajectorySample sample;
            sample.t = start + k * step;
            const double phase = w * (sample.t - start);
            double scale = amplitude;
            for (std::size_t order = 0; order < trajectoryOrder; ++order) {
                // d^n/dt^n sin = sin(phase + n pi / 2)
                sample.z[order] = scale * std::sin(phase + static_cast<double>(order) * std::numbers::pi / 2);
                scale *= w;
            }
            table.samples.push_back(sample);
            table.voltages.push_back(drive_test::referenceVoltage(p, sample.z));
        }
        return table;
    }
};

std::unique_ptr<VoltageSource> heldAs(bool zero) {
    if (zero) return std::make_unique<HeldVoltage>();
    return std::make_unique<LinearVoltage>();
}

TrackingReport checkTable(const DriveParameters& p, const drive_test::ReferenceRun& table, bool zero) {
    const auto voltage = heldAs(zero);
    TrackingCheck check(p, *voltage);
    for (std::size_t k = 0; k < table.samples.size(); ++k) check.addSample(table.samples[k], table.voltages[k]);
    return check.report();
}

// 1e-9 of the figure, or 1e-14 m for a position: double precision's own
// drift over a second of samples.
double bound(DriveSignal signal, double value) {
    return std::max(1e-9 * std::abs(value), signal == DriveSignal::trackingError ? 1e-14 : 0.0);
}

struct TableCase {
    const char* name;
    SineTable table;
    bool zeroHold;
    bool withoutInductance = false;  // L = 0: the current follows V, jumping with a held one
};

const TableCase cases[] = {
    {"Linear1ms", {0.0, 1e-3, 1001}, false},
    {"Linear1msFromTenSeconds", {10.0, 1e-3, 1001}, false},
    {"LinearPowerOfTwoStep", {0.0, 0x1p-10, 1025}, false},
    {"LinearPowerOfTwoStepFrom1024Seconds", {1024.0, 0x1p-10, 1025}, false},
    // Times near 3000 s round 1 ms steps to lengths some 1e-10 apart, each
    // within reach of the first length's map. A large sine, so that its
    // tracking error is held to 1e-9 of itself; less than one period of
    // |V|, so that its peak is not a tie that rounding decides.
    {"Linear1msFrom3000Seconds", {3000.0, 1e-3, 301, 0.25}, false},
    {"LinearCoarse", {0.0, 0.02, 51}, false},
    {"Held1ms", {0.0, 1e-3, 1001}, true},
    {"HeldPowerOfTwoStepFrom1024Seconds", {1024.0, 0x1p-10, 1025}, true},
    {"ReducedLinearCoarse", {0.0, 0.02, 51}, false, true},
    {"ReducedHeld1ms", {0.0, 1e-3, 1001}, true, true},
    {"ReducedHeldCoarse", {0.0, 0.02, 51}, true, true},
};

void PrintTo(const TableCase& item, std::ostream* stream) { *stream << item.name; }

class ExactTableCheck : public testing::TestWithParam<TableCase> {};

TEST_P(ExactTableCheck, AgreesWithAnIntegrationOfEachInterval) {
    const TableCase& c = GetParam();
    DriveParameters p = drive_test::exampleParameters();
    if (c.withoutInductance) p.L = 0.0;
    const drive_test::ReferenceRun table = c.table.run(p);
    const TrackingReport report = checkTable(p, table, c.zeroHold);
    const auto reference = drive_test::intervalPeaks(p, table, c.zeroHold);
    EXPECT_EQ(report.voltageDegree, c.zeroHold ? 0 : 1);
    EXPECT_GT(report.trackingError().value, 1e-7);  // the sampling's own error, far above rounding
    for (DriveSignal signal : drive_test::intervalSignals) {
        SCOPED_TRACE(std::string(signalName(signal)));
        const Peak& expected = reference[static_cast<std::size_t>(signal)];
        EXPECT_NEAR(report.peak(signal).value, expected.value, bound(signal, expected.value));
        // A peak between samples is flat: its time is known to the square
        // root of the values' precision.
        EXPECT_NEAR(report.peak(signal).t, expected.t, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExactTableCheck, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// Each table that starts later in time against the same table from t = 0:
// the same figures, at the same times after its start.
TEST(ExactTableCheck, DoesNotDependOnWhereTheTableStarts) {
    const DriveParameters p = drive_test::exampleParameters();
    for (const TableCase& c : cases) {
        if (c.table.start == 0.0) continue;
        SCOPED_TRACE(c.name);
        SineTable fromZero = c.table;
        fromZero.start = 0.0;
        const TrackingReport shifted = checkTable(p, c.table.run(p), c.zeroHold);
        const TrackingReport original = checkTable(p, fromZero.run(p), c.zeroHold);
        EXPECT_EQ(shifted.firstTime, c.table.start);
        for (DriveSignal signal : driveSignals) {
            SCOPED_TRACE(std::string(signalName(signal)));
            const Peak& expected = original.peak(signal);
            EXPECT_NEAR(shifted.peak(signal).value, expected.value, bound(signal, expected.value));
            EXPECT_NEAR(shifted.peak(signal).t - c.table.start, expected.t, 1e-6);
        }
    }
}

// A held V makes the model lag by half a sample: its error is far above the
// linear one's on the same table, and shrinks with the step only linearly.
TEST(ExactTableCheck, HeldVoltageLagsBehindTheLinearOne) {
    const DriveParameters p = drive_test::exampleParameters();
    const auto error = [&](double step, bool zero) {
        const SineTable table{0.0, step, static_cast<int>(std::lround(1.0 / step)) + 1};
        return checkTable(p, table.run(p), zero).trackingError().value;
    };
    EXPECT_GT(error(1e-3, true), 10 * error(1e-3, false));
    EXPECT_NEAR(error(1e-3, true) / error(5e-4, true), 2.0, 0.1);
    EXPECT_NEAR(error(1e-3, false) / error(5e-4, false), 4.0, 0.2);
}

// A table whose figures are all zero: each still has a time in the run.
TEST(ExactTableCheck, ZeroPeaksHaveTimesInTheRun) {
    DriveParameters p = drive_test::exampleParameters();
    p.cbreak = 0.0;  // at rest at z = 0 nothing pushes: V = 0 holds it there
    LinearVoltage voltage;
    TrackingCheck check(p, voltage);
    for (double t : {5.0, 5.5, 6.0}) check.addSample({t, {}}, 0.0);
    for (DriveSignal signal : driveSignals) {
        EXPECT_EQ(check.report().peak(signal).value, 0.0) << signalName(signal);
        // The rms current is the run's, at its end.
        EXPECT_EQ(check.report().peak(signal).t, signal == DriveSignal::rmsCurrent ? 6.0 : 5.0) << signalName(signal);
    }
    EXPECT_EQ(check.report().energy, 0.0);
    EXPECT_EQ(check.report().copperLoss, 0.0);
}

}  // namespace
