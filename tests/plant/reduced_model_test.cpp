// The plant with L = 0 against the same plant with a small L: as L/R
// vanishes the full model's current settles onto (V - K omega) / R within a
// few L/R of any change, so the reduced model must be the full one's limit.
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "cvode_reference.h"
#include "drive_formula_reference.h"
#include "formula_voltage.h"
#include "move_check.h"
#include "step_map.h"

namespace {

using namespace drive;

enum class Drive { move, linearTable, heldTable };

struct ReducedCase {
    const char* name;
    Drive drive;
    double step;
};

const ReducedCase cases[] = {
    {"Move", Drive::move, 1e-2},
    {"LinearTable", Drive::linearTable, 1e-3},  // the reduced current kinks at every sample
    {"HeldTable", Drive::heldTable, 1e-3},      // and jumps with a held V
};

void PrintTo(const ReducedCase& item, std::ostream* stream) { *stream << item.name; }

// The block (its own L kept) drives `plant` along a 1 s move, through
// checkMove for the move and sample by sample for a table.
TrackingReport checkPlant(const DriveParameters& block, const DriveParameters& plant, const ReducedCase& c) {
    const RestToRestMove move(0.0, 0.1, 1.0);
    const MoveGrid grid{SampleStep(c.step), 1.5};
    if (c.drive == Drive::move) {
        drive_test::FormulaVoltage voltage(block, move);
        return checkMove(plant, voltage, move, grid, {});
    }
    std::unique_ptr<VoltageSource> voltage;
    if (c.drive == Drive::heldTable) {
        voltage = std::make_unique<HeldVoltage>();
    } else {
        voltage = std::make_unique<LinearVoltage>();
    }
    TrackingCheck check(plant, *voltage);
    RestToRestMoveSampler sampler(move, grid.step, grid.until);
    TrajectorySample sample;
    while (sampler.next(sample)) check.addSample(sample, drive_test::referenceVoltage(block, sample.z));
    return check.report();
}

class ReducedModel : public testing::TestWithParam<ReducedCase> {};

TEST_P(ReducedModel, IsTheLimitOfAVanishingInductance) {
    const ReducedCase& c = GetParam();
    const DriveParameters block = drive_test::exampleParameters();
    DriveParameters reduced = block;
    reduced.L = 0.0;
    DriveParameters full = block;
    full.L = 1e-4;  // small enough, and still cheap for the search inside a step: (R / L) h is at most 20
    const double lag = full.L / full.R;

    const TrackingReport expected = checkPlant(block, full, c);
    const TrackingReport report = checkPlant(block, reduced, c);
    EXPECT_EQ(report.samples, expected.samples);
    EXPECT_GT(report.trackingError().value, 1e-3);  // the block's L against none: a real error
    // The neglected lag moves each signal by about `lag` times its rate, and
    // no rate of the reduced plant exceeds |A| times the signal's size. Where
    // V is smooth the full model's peaks come a lag later. Where the reduced
    // current kinks or jumps at a sample, the full one peaks only once it has
    // settled onto the new course, at most the time e^(-t / lag) takes to
    // fall below double precision.
    const double rate = columnSumNorm(linearForwardModel(reduced));
    const double delay = c.drive == Drive::move ? 2 * lag : lag * std::log(0x1p53);
    for (DriveSignal signal : driveSignals) {
        SCOPED_TRACE(std::string(signalName(signal)));
        const Peak& limit = expected.peak(signal);
        EXPECT_NEAR(report.peak(signal).value, limit.value, lag * rate * limit.value);
        EXPECT_NEAR(report.peak(signal).t, limit.t, delay);
    }
    // The integrals move by as much as the signals do.
    EXPECT_NEAR(report.energy, expected.energy, lag * rate * std::abs(expected.energy));
    EXPECT_NEAR(report.copperLoss, expected.copperLoss, lag * rate * expected.copperLoss);
}

INSTANTIATE_TEST_SUITE_P(Table, ReducedModel, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<ReducedCase>& info) { return std::string(info.param.name); });

// An inductance far below the step (L / R = 5e-10 s against 1 ms steps)
// leaves a mode that no series inside a step can follow: those steps are
// taken at their exact samples, with a warning, and must stay near the
// reduced model rather than diverge.
TEST_P(ReducedModel, ATinyInductanceIsTakenAtTheSamples) {
    const ReducedCase& c = GetParam();
    const DriveParameters block = drive_test::exampleParameters();
    DriveParameters reduced = block;
    reduced.L = 0.0;
    DriveParameters tiny = block;
    tiny.L = 1e-9;

    const TrackingReport expected = checkPlant(block, reduced, c);
    const TrackingReport report = checkPlant(block, tiny, c);
    EXPECT_EQ(report.stepsSampledOnly, report.samples - 1);
    EXPECT_EQ(expected.stepsSampledOnly, 0u);
    EXPECT_FALSE(report.tooLongWithoutInductance);  // L = 0 is the cure
    // At the samples alone a peak is off by its signal's curvature over a
    // step, h^2 / 8 of its second rate, and the trapezoid's integrals by as
    // much: the move's signals turn within about 0.05 s. A held V's jump
    // moves the current's peak to the sample after.
    const double coarse = (c.step / 0.05) * (c.step / 0.05);
    for (DriveSignal signal : driveSignals) {
        SCOPED_TRACE(std::string(signalName(signal)));
        EXPECT_NEAR(report.peak(signal).value, expected.peak(signal).value, coarse * expected.peak(signal).value);
        EXPECT_NEAR(report.peak(signal).t, expected.peak(signal).t, 2.5 * c.step);
        EXPECT_TRUE(std::isfinite(report.peak(signal).value));
    }
    EXPECT_NEAR(report.energy, expected.energy, coarse * std::abs(expected.energy));
    EXPECT_NEAR(report.copperLoss, expected.copperLoss, coarse * expected.copperLoss);
}

// Where the gear is what makes the steps too long, leaving out the
// inductance would not help: the report says so, with a tiny L or without.
TEST_P(ReducedModel, AStiffGearIsNoFaultOfTheInductance) {
    const ReducedCase& c = GetParam();
    const DriveParameters block = drive_test::exampleParameters();
    for (const double inductance : {block.L, 1e-9, 0.0}) {
        DriveParameters stiff = block;
        stiff.cgear = 1e12;
        stiff.L = inductance;
        const TrackingReport report = checkPlant(block, stiff, c);
        EXPECT_EQ(report.stepsSampledOnly, report.samples - 1) << "L = " << inductance;
        EXPECT_TRUE(report.tooLongWithoutInductance) << "L = " << inductance;
    }
}

// At rest short of the brake with no voltage, the brake pushes the mass and
// the gear spins the motor: |I| = K |omega| / R grows through the step. Then
// V jumps to what the back-EMF takes, and the current to zero: its peak is
// the value just before the sample, which no sample shows.
TEST(ReducedModelCurrent, PeaksJustBeforeAJumpOfV) {
    DriveParameters p = drive_test::exampleParameters();
    p.L = 0.0;
    const double h = 0.01;  // short for the plant: nothing inside the step is searched
    const TrajectorySample rest;
    TrajectorySample next;
    next.t = h;
    HeldVoltage voltage;
    const double omega = [&] {
        TrackingCheck free(p, voltage);
        free.addSample(rest, 0.0);
        free.addSample(next, 0.0);
        return free.state()[stateOmega];
    }();
    ASSERT_GT(std::abs(omega), 0.01);

    TrackingCheck check(p, voltage);
    check.addSample(rest, 0.0);
    check.addSample(next, p.K * omega);
    EXPECT_NEAR(check.state()[stateI], 0.0, 1e-15);
    const double before = p.K * std::abs(omega) / p.R;
    EXPECT_NEAR(check.report().current().value, before, 1e-15 * before);
    EXPECT_EQ(check.report().current().t, h);
}

// V rising at about the rate the back-EMF takes keeps the current nearly
// level, so it may turn inside a step that V enters with another rate than
// it left the last one: the current's rate there is V's new one's. The
// first sample is such an instant (V's rate before it counts as 0). V's
// rate is swept from that balance up to where the current rises through the
// whole step (K omega'' h above it, 0.29 V/s here), the turn moving through
// the step, each against CVODE.
TEST(ReducedModelCurrent, TurnsInsideAStepAsAnIntegrationFindsIt) {
    DriveParameters p = drive_test::exampleParameters();
    p.L = 0.0;
    TrajectorySample start;
    // Far into the brake, the gear winding back: I = 50 A, omega' = 0.05
    // rad/s^2 and, with I level, omega'' = 114 rad/s^3.
    start.z = {5.0, 0.1, 1.0, -10.0, -3.6, 0.0};
    const double v0 = drive_test::referenceVoltage(p, start.z);
    const ForwardState y0 = consistentState(p, start.z);
    ForwardState rates{};
    forwardDerivatives(p, v0, y0.data(), rates.data());
    const double balance = p.K * rates[stateOmega];  // dV/dt for which dI/dt = 0 at the start
    const double h = 0.01;
    TrajectorySample end = start;
    end.t = h;
    for (int k = -5; k <= 15; ++k) {
        const double slope = balance + 0.02 * k;
        SCOPED_TRACE(slope);
        const double v1 = v0 + slope * h;
        LinearVoltage voltage;
        TrackingCheck check(p, voltage);
        check.addSample(start, v0);
        check.addSample(end, v1);
        LinearVoltage reference;
        const auto peaks = drive_test::cvodePeaks(p, reference, {{start, end}, {v0, v1}});
        const Peak& expected = peaks[static_cast<std::size_t>(DriveSignal::current)];
        EXPECT_NEAR(check.report().current().value, expected.value, 1e-12 * expected.value);
        EXPECT_NEAR(check.report().current().t, expected.t, 1e-6);
    }
}

}  // namespace
