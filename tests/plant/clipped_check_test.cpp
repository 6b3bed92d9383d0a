// The plant behind an amplifier that clips, against an integration that
// shares no code with the check (clipped_reference.h), against the exact
// check where V never reaches the level, and its clipped time against
// closed forms.
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "clipped_check.h"
#include "clipped_reference.h"
#include "drive_formula_reference.h"
#include "formula_voltage.h"
#include "move_check.h"
#include "user_error.h"

namespace {

using namespace drive;

const DriveParameters block = drive_test::exampleParameters();
// The README's move, whose demand peaks at 111.3 V.
const RestToRestMove readmeMove(0.0, 0.1, 1.2);
constexpr double until = 1.6;

drive_test::ReferenceRun moveSamples(const SampleStep& step) {
    drive_test::ReferenceRun run;
    RestToRestMoveSampler sampler(readmeMove, step, until);
    TrajectorySample sample;
    while (sampler.next(sample)) {
        run.samples.push_back(sample);
        run.voltages.push_back(drive_test::referenceVoltage(block, sample.z));
    }
    return run;
}

template <class Check>
TrackingReport checkRun(Check& check, const drive_test::ReferenceRun& run) {
    for (std::size_t k = 0; k < run.samples.size(); ++k) check.addSample(run.samples[k], run.voltages[k]);
    return check.report();
}

std::unique_ptr<VoltageSource> tableVoltage(bool held) {
    if (held) return std::make_unique<HeldVoltage>();
    return std::make_unique<LinearVoltage>();
}

enum class Between { block, linear, held };

struct ClipCase {
    const char* name;
    const char* step;
    Between between;
    double level;     // V
    double plantM;    // factor on the block's m
    double plantL = 1.0;  // factor on the block's L: 0 for the current following the applied V
};

const ClipCase clipCases[] = {
    {"MoveFineSteps", "0.0012", Between::block, 80.0, 1.0},
    {"MoveCoarseSteps", "0.1", Between::block, 60.0, 1.0},
    {"MoveOnAHeavierPlant", "0.004", Between::block, 90.0, 1.2},
    {"LinearTable", "0.01", Between::linear, 80.0, 1.0},
    {"HeldTable", "0.01", Between::held, 70.0, 0.9},
    {"MoveWithoutInductance", "0.004", Between::block, 90.0, 1.2, 0.0},
    {"HeldTableWithoutInductance", "0.01", Between::held, 70.0, 0.9, 0.0},
};

void PrintTo(const ClipCase& item, std::ostream* stream) { *stream << item.name; }

class ClippedPlant : public testing::TestWithParam<ClipCase> {};

TEST_P(ClippedPlant, FiguresAreThoseOfAnIntegrationCutAtTheCrossings) {
    const ClipCase& c = GetParam();
    DriveParameters plant = block;
    plant.m *= c.plantM;
    plant.L *= c.plantL;
    drive_test::ReferenceRun run = moveSamples(SampleStep::fromText(c.step));
    drive_test::FormulaVoltage moveVoltage(block, readmeMove);
    const auto table = tableVoltage(c.between == Between::held);
    VoltageSource& voltage = c.between == Between::block ? static_cast<VoltageSource&>(moveVoltage) : *table;
    if (c.between == Between::block) run.reference = &readmeMove;
    ClippedCheck check(plant, voltage, {c.level, run.reference, {}});
    const TrackingReport report = checkRun(check, run);

    const drive_test::DemandedVoltage demanded = [&](std::size_t k, long double t) -> long double {
        switch (c.between) {
            case Between::block: return drive_test::referenceVoltage(block, readmeMove.at(static_cast<double>(t)));
            case Between::held: return run.voltages[k];
            default: {
                const long double t0 = run.samples[k].t, t1 = run.samples[k + 1].t;
                return run.voltages[k] + (static_cast<long double>(run.voltages[k + 1]) - run.voltages[k]) *
                                             ((t - t0) / (t1 - t0));
            }
        }
    };
    const drive_test::ClippedFigures expected = drive_test::clippedIntegration(plant, run, demanded, c.level);

    ASSERT_TRUE(report.saturation);
    EXPECT_GT(report.saturation->clippedTime, 0.01);
    EXPECT_NEAR(report.saturation->clippedTime, static_cast<double>(expected.clippedTime),
                1e-8 * static_cast<double>(expected.clippedTime));
    EXPECT_GT(report.trackingError().value, 1e-4);  // the clipped plant strays
    for (DriveSignal signal : {DriveSignal::current, DriveSignal::speed, DriveSignal::trackingError}) {
        SCOPED_TRACE(std::string(signalName(signal)));
        const Peak& want = expected.peaks[static_cast<std::size_t>(signal)];
        EXPECT_NEAR(report.peak(signal).value, want.value, 1e-8 * want.value);
        EXPECT_NEAR(report.peak(signal).t, want.t, 1e-4);
    }
    // The heat figures, of the applied V.
    const std::pair<const Peak*, const Peak*> heatPeaks[] = {{&report.power(), &expected.power},
                                                              {&report.acceleration(), &expected.acceleration}};
    for (const auto& [got, want] : heatPeaks) {
        EXPECT_NEAR(got->value, want->value, 1e-8 * want->value);
        EXPECT_NEAR(got->t, want->t, 1e-4);
    }
    EXPECT_NEAR(report.torque().value, plant.K * report.current().value, 1e-15 * report.torque().value);
    EXPECT_EQ(report.torque().t, report.current().t);
    const double span = run.samples.back().t - run.samples.front().t;
    const double rms = static_cast<double>(std::sqrt(expected.currentSquared / span));
    EXPECT_NEAR(report.rmsCurrent().value, rms, 1e-8 * rms);
    EXPECT_NEAR(report.copperLoss, plant.R * static_cast<double>(expected.currentSquared),
                1e-8 * plant.R * static_cast<double>(expected.currentSquared));
    EXPECT_NEAR(report.energy, static_cast<double>(expected.energy), 1e-8 * std::abs(static_cast<double>(expected.energy)));
    for (std::size_t k = 0; k < forwardStateCount; ++k) {
        const double want = static_cast<double>(expected.last[k]);
        EXPECT_NEAR(check.state()[k], want, 1e-8 * std::max(1e-3, std::abs(want))) << "state " << k;
    }
    // The block's demand stays the peak |V|; what was applied is the level.
    LinearVoltage linear;
    HeldVoltage held;
    VoltageSource& exactVoltage = c.between == Between::block    ? static_cast<VoltageSource&>(moveVoltage)
                                  : c.between == Between::linear ? static_cast<VoltageSource&>(linear)
                                                                 : held;
    TrackingCheck exact(plant, exactVoltage, {run.reference, {}});
    EXPECT_NEAR(report.voltage().value, checkRun(exact, run).voltage().value, 1e-12 * report.voltage().value);
    EXPECT_EQ(report.saturation->applied.value, c.level);
    EXPECT_LT(report.saturation->applied.t, report.voltage().t);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClippedPlant, testing::ValuesIn(clipCases),
                         [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// A level just below the demand's peak clips for 0.28 ms, a few of the
// solver's steps: the little that the plant misses there still shows, in
// the error it leaves (3.8e-10 m) and in the current and energy.
TEST(ClippedPlantBrieflyClipped, CostsWhatTheIntegrationCutAtTheCrossingsSays) {
    constexpr double level = 111.2983;
    drive_test::ReferenceRun run = moveSamples(SampleStep::fromText("0.1"));
    run.reference = &readmeMove;
    drive_test::FormulaVoltage voltage(block, readmeMove);
    ClippedCheck check(block, voltage, {level, &readmeMove, {}});
    const TrackingReport report = checkRun(check, run);
    const drive_test::ClippedFigures expected = drive_test::clippedIntegration(
        block, run,
        [&](std::size_t, long double t) -> long double {
            return drive_test::referenceVoltage(block, readmeMove.at(static_cast<double>(t)));
        },
        level);
    ASSERT_GT(report.saturation->clippedTime, 2e-4);
    ASSERT_LT(report.saturation->clippedTime, 4e-4);
    const double error = expected.peaks[static_cast<std::size_t>(DriveSignal::trackingError)].value;
    ASSERT_GT(error, 1e-10);
    EXPECT_NEAR(report.trackingError().value, error, 0.05 * error);
    const double current = expected.peaks[static_cast<std::size_t>(DriveSignal::current)].value;
    EXPECT_NEAR(report.current().value, current, 1e-10 * current);
    EXPECT_NEAR(report.energy, static_cast<double>(expected.energy), 5e-10 * static_cast<double>(expected.energy));
}

// Where V never reaches the level the plant is linear: the exact check's
// figures, on a plant unlike the block so that the error is well above
// rounding.
TEST(ClippedPlantBelowTheLevel, AgreesWithTheExactCheck) {
    DriveParameters plant = block;
    plant.m *= 1.1;
    plant.cgear *= 0.9;
    for (const Between between : {Between::block, Between::linear, Between::held}) {
        SCOPED_TRACE(static_cast<int>(between));
        drive_test::ReferenceRun run = moveSamples(SampleStep::fromText(between == Between::block ? "0.0012" : "0.01"));
        drive_test::FormulaVoltage moveVoltage(block, readmeMove);
        const auto table = tableVoltage(between == Between::held);
        VoltageSource& voltage = between == Between::block ? static_cast<VoltageSource&>(moveVoltage) : *table;
        if (between == Between::block) run.reference = &readmeMove;
        TrackingCheck exact(plant, voltage, {run.reference, {}});
        const TrackingReport want = checkRun(exact, run);
        ClippedCheck clipped(plant, voltage, {1000.0, run.reference, {}});
        const TrackingReport got = checkRun(clipped, run);
        EXPECT_EQ(got.saturation->clippedTime, 0.0);
        EXPECT_EQ(got.saturation->applied.value, got.voltage().value);
        EXPECT_NEAR(got.energy, want.energy, 1e-8 * std::abs(want.energy));
        EXPECT_NEAR(got.copperLoss, want.copperLoss, 1e-8 * want.copperLoss);
        EXPECT_GT(want.trackingError().value, 1e-5);
        for (DriveSignal signal : driveSignals) {
            SCOPED_TRACE(std::string(signalName(signal)));
            EXPECT_NEAR(got.peak(signal).value, want.peak(signal).value, 1e-8 * want.peak(signal).value);
            EXPECT_NEAR(got.peak(signal).t, want.peak(signal).t, 1e-4);
        }
        EXPECT_NEAR(got.energy, want.energy, 1e-8 * std::abs(want.energy));
        EXPECT_NEAR(got.copperLoss, want.copperLoss, 1e-8 * want.copperLoss);
    }
}

// V = 4 peak r (1 - r) over r in [0, 1]: above the level 3/4 peak for
// sqrt(1 - 3/4) = 1/2 of the time, around the middle.
class Parabola final : public VoltageSource {
public:
    void enterInterval(double, double, double, double) override {}
    double voltageAt(double t) override { return 4.0 * 100.0 * t * (1.0 - t); }
    int degreeBetweenSamples() const override { return 2; }
};

struct ClippedTimeCase {
    const char* name;
    std::vector<double> times, voltages;
    int degree;  // 0 held, 1 linear, 2 the parabola
    double level;
    double clippedTime;
};

const ClippedTimeCase clippedTimeCases[] = {
    // 0 -> 10 -> -10 -> 0: above 5 for 1/2 + 1/4, below -5 for 1/4 + 1/2.
    {"RampUpAndDown", {0, 1, 2, 3}, {0, 10, -10, 0}, 1, 5.0, 1.5},
    {"RampHeld", {0, 1, 2, 3}, {0, 10, -10, 0}, 0, 5.0, 2.0},
    // Both levels crossed within one step.
    {"OneStepThroughBothLevels", {0, 2}, {-8, 8}, 1, 4.0, 1.0},
    {"TouchingTheLevelIsNotClipping", {0, 1, 2}, {0, 5, 0}, 1, 5.0, 0.0},
    {"ParabolaOverTenSteps", {0, .1, .2, .3, .4, .5, .6, .7, .8, .9, 1}, {}, 2, 75.0, 0.5},
    {"ParabolaInOneStep", {0, 1}, {}, 2, 19.0, std::sqrt(0.81)},
};

void PrintTo(const ClippedTimeCase& item, std::ostream* stream) { *stream << item.name; }

class ClippedTime : public testing::TestWithParam<ClippedTimeCase> {};

TEST_P(ClippedTime, IsTheTimeAboveTheLevel) {
    const ClippedTimeCase& c = GetParam();
    Parabola parabola;
    LinearVoltage linear;
    HeldVoltage held;
    VoltageSource& voltage = c.degree == 2   ? static_cast<VoltageSource&>(parabola)
                             : c.degree == 1 ? static_cast<VoltageSource&>(linear)
                                             : held;
    ClippedCheck check(block, voltage, {c.level, nullptr, {}});
    for (std::size_t k = 0; k < c.times.size(); ++k) {
        TrajectorySample sample;
        sample.t = c.times[k];
        check.addSample(sample, c.voltages.empty() ? parabola.voltageAt(sample.t) : c.voltages[k]);
    }
    EXPECT_NEAR(check.report().saturation->clippedTime, c.clippedTime, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(ClosedForms, ClippedTime, testing::ValuesIn(clippedTimeCases),
                         [](const testing::TestParamInfo<ClippedTimeCase>& info) {
                             return std::string(info.param.name);
                         });

// The amplifier never applies more than its level, even where the demand
// is above it only at a sample that starts no step: the last one under a
// held V, or the only one.
struct AppliedPeakCase {
    const char* name;
    std::vector<double> times, voltages;
    bool held;
    double level;
    double appliedAt;  // when the applied V first reaches the level
};

const AppliedPeakCase appliedPeakCases[] = {
    {"HeldAboveOnlyAtTheLastSample", {0, 1, 2}, {3, 4, 20}, true, 15.0, 2.0},
    {"HeldAboveOnlyAtTheLastSampleNegative", {0, 1}, {3, -20}, true, 15.0, 1.0},
    {"OneSampleAboveTheLevel", {0.5}, {-16}, false, 13.6, 0.5},
    {"LinearFromAboveAtTheFirstSample", {0, 1}, {-16, 0}, false, 13.6, 0.0},
};

void PrintTo(const AppliedPeakCase& item, std::ostream* stream) { *stream << item.name; }

class AppliedPeak : public testing::TestWithParam<AppliedPeakCase> {};

TEST_P(AppliedPeak, IsTheLevelFromTheFirstInstantAbove) {
    const AppliedPeakCase& c = GetParam();
    LinearVoltage linear;
    HeldVoltage held;
    VoltageSource& voltage = c.held ? static_cast<VoltageSource&>(held) : linear;
    ClippedCheck check(block, voltage, {c.level, nullptr, {}});
    for (std::size_t k = 0; k < c.times.size(); ++k) {
        TrajectorySample sample;
        sample.t = c.times[k];
        check.addSample(sample, c.voltages[k]);
    }
    const TrackingReport& report = check.report();
    EXPECT_EQ(report.saturation->applied.value, c.level);
    EXPECT_EQ(report.saturation->applied.t, c.appliedAt);
}

INSTANTIATE_TEST_SUITE_P(Samples, AppliedPeak, testing::ValuesIn(appliedPeakCases),
                         [](const testing::TestParamInfo<AppliedPeakCase>& info) {
                             return std::string(info.param.name);
                         });

// At rest after the move the block's V is the same at every node of a
// step: a level equal to it is touched all along, never exceeded.
TEST(ClippedTimeAtRest, ARestAtTheLevelDoesNotClip) {
    drive_test::ReferenceRun run = moveSamples(SampleStep::fromText("0.01"));
    const double level = std::abs(run.voltages.back());
    ASSERT_EQ(run.voltages.back(), run.voltages[run.voltages.size() - 2]);
    const auto clippedTime = [&](double last) {
        drive_test::FormulaVoltage voltage(block, readmeMove);
        ClippedCheck check(block, voltage, {level, &readmeMove, {}});
        for (std::size_t k = 0; k < run.samples.size() && run.samples[k].t <= last; ++k) {
            check.addSample(run.samples[k], run.voltages[k]);
        }
        return check.report().saturation->clippedTime;
    };
    const double duringTheMove = clippedTime(readmeMove.duration());
    EXPECT_GT(duringTheMove, 0.5);
    EXPECT_EQ(clippedTime(until), duringTheMove);
}

TEST(ClippedPlantLevel, MustBeFiniteAndPositive) {
    LinearVoltage voltage;
    for (const double level : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(level);
        EXPECT_THROW(ClippedCheck(block, voltage, {level, nullptr, {}}), UserError);
    }
}

// A rotor of no inertia to speak of (J = 1e-300) makes the plant too stiff
// to integrate past the first crossing: the message gives the solver's
// reason for stopping, not a warning it gave on the way there.
TEST(ClippedPlantFailure, SaysWhyTheSolverStopped) {
    DriveParameters plant = block;
    plant.J = 1e-300;
    drive_test::ReferenceRun run = moveSamples(SampleStep::fromText("0.01"));
    drive_test::FormulaVoltage voltage(block, readmeMove);
    ClippedCheck check(plant, voltage, {60.0, &readmeMove, {}});
    std::string message;
    try {
        checkRun(check, run);
    } catch (const UserError& error) {
        message = error.what();
    }
    EXPECT_NE(message.find("the forward model could not be integrated"), std::string::npos) << message;
    EXPECT_NE(message.find("failed"), std::string::npos) << message;
    EXPECT_EQ(message.find("continue anyway"), std::string::npos) << message;
}

// A plant that runs away, its current growing as e^(20000 t), drives the
// solver's step below what t can resolve. A step must then fail, not return
// where it began: the check would ask for the next one for ever.
TEST(ForwardSolverStalled, FailsInsteadOfStandingStill) {
    DriveParameters plant = block;
    plant.R = -1e4;
    class Clipped final : public VoltageSource {
    public:
        void enterInterval(double, double, double, double) override {}
        double voltageAt(double t) override {
            return std::clamp(static_cast<double>(drive_test::referenceVoltage(block, readmeMove.at(t))), -60.0, 60.0);
        }
    } voltage;
    ForwardSolver solver(plant, voltage, 0.0, consistentState(plant, readmeMove.at(0.0)), clippedPlantTolerances, true);
    double reached = 0.0;
    bool failed = false;
    for (int call = 0; call < 200000 && reached < 0.02 && !failed; ++call) {
        try {
            const double next = solver.step(reached, reached < 0.01 ? 0.01 : 0.02);
            ASSERT_GT(next, reached) << "at call " << call;
            reached = next;
        } catch (const UserError&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed || reached == 0.02) << "stopped at t = " << reached;
}

// A limit on a signal of the clipped plant is first broken where the
// integration crosses it, not only at a sample.
TEST(ClippedPlantLimits, FirstCrossingIsBetweenTheSamples) {
    drive_test::ReferenceRun run = moveSamples(SampleStep::fromText("0.1"));
    run.reference = &readmeMove;
    drive_test::FormulaVoltage voltage(block, readmeMove);
    ClippedCheck probe(block, voltage, {80.0, &readmeMove, {}});
    const double peakCurrent = checkRun(probe, run).current().value;
    const Limits limits = {{DriveSignal::current, 0.9 * peakCurrent}, {DriveSignal::voltage, 100.0}};
    ClippedCheck check(block, voltage, {80.0, &readmeMove, limits});
    const TrackingReport report = checkRun(check, run);
    const auto verdicts = report.verdicts(limits);
    ASSERT_EQ(verdicts.size(), 2u);
    for (const LimitVerdict& verdict : verdicts) {
        EXPECT_FALSE(verdict.ok);
        EXPECT_LT(verdict.t, report.peak(verdict.limit.signal).t);
        EXPECT_NE(std::fmod(verdict.t, 0.1), 0.0);
    }
    // The voltage limit judges the demand, which crosses 100 V where the formula does.
    const double crossing = *report.firstViolations[static_cast<std::size_t>(DriveSignal::voltage)];
    EXPECT_NEAR(std::abs(drive_test::referenceVoltage(block, readmeMove.at(crossing))), 100.0, 1e-9);
}

}  // namespace

namespace {

// The slope of the step's polynomial, on and between its nodes, against the
// derivative of the cubic it interpolates.
TEST(VoltageSlope, IsThePolynomialsDerivative) {
    const auto cubic = [](double r) { return ((3.0 * r - 2.0) * r + 0.5) * r - 7.0; };
    const auto slope = [](double r) { return (9.0 * r - 4.0) * r + 0.5; };
    for (const int degree : {3, 7, 11}) {
        const drive::VoltageNodes& nodes = drive::VoltageNodes::ofDegree(degree);
        drive::NodeValues values{};
        for (std::size_t l = 0; l < nodes.count(); ++l) values[l] = cubic(nodes.fraction(l));
        const std::span<const double> v(values.data(), nodes.count());
        for (const double r : {0.0, nodes.fraction(1), 0.3, 0.5, 0.77, 1.0}) {
            EXPECT_NEAR(drive::voltageSlope(nodes, v, r), slope(r), 1e-11) << degree << " " << r;
        }
    }
}

}  // namespace
