// The shortest feasible move against answers found without the search.
#include <bit>
#include <cmath>
#include <gtest/gtest.h>

#include "exact_following.h"
#include "formula_voltage.h"
#include "gauss_legendre_points.h"
#include "runge_kutta_reference.h"
#include "shortest_move.h"

namespace {

using namespace drive;

// The speed-limited answer solves the mid-move cubic of a stiff gear
// without brake and translational damping.
TEST(ShortestMove, SpeedLimitedAnswerSolvesTheMidMoveCubic) {
    DriveParameters p = drive_test::exampleParameters();
    p.cbreak = 0.0;
    p.dvtrans = 0.0;
    p.cgear = 2e4;
    const double from = 0.2, to = 0.5, limit = 3.0;
    const double T = drive_test::speedLimitedDuration(p.i, p.m, p.cgear, to - from, limit);
    ASSERT_NEAR(drive_test::midMoveSpeed(p.i, p.m, p.cgear, to - from, T), limit, 1e-12);

    const MovePlan plan =
        planShortestMove({p, from, to, {{DriveSignal::speed, limit}}, {}}, drive_test::FormulaVoltageFactory(p));
    ASSERT_TRUE(plan.feasible) << plan.reason;
    EXPECT_NEAR(plan.duration, T, 2e-6 * T);
    EXPECT_EQ(plan.binding, DriveSignal::speed);
    EXPECT_LE(plan.report.speed().value, limit);
    EXPECT_EQ(plan.grid.step.value(), plan.duration / 1000);
}

// The duration at which the exact-following current peaks at the limit,
// found by bisection over the current's true maximum.
double currentLimitedDuration(const DriveParameters& p, double from, double to, double limit, double lo,
                              double hi) {
    const auto peak = [&](double T) {
        const RestToRestMove move(from, to, T);
        return drive_test::largestExact(p, move, &drive_test::ExactSignals::current, 0.0, T);
    };
    EXPECT_GT(peak(lo), limit);
    EXPECT_LT(peak(hi), limit);
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double middle = 0.5 * (lo + hi);
        (peak(middle) > limit ? lo : hi) = middle;
    }
    return hi;
}

TEST(ShortestMove, CurrentAndVoltageLimitsAgainstTheExactFollowingPeaks) {
    const DriveParameters p = drive_test::exampleParameters();
    const double answer = currentLimitedDuration(p, 0.0, 0.4, 60.0, 0.5, 4.0);
    // A voltage limit that the current-limited move keeps.
    const MovePlan plan = planShortestMove(
        {p, 0.0, 0.4, {{DriveSignal::voltage, 1e4}, {DriveSignal::current, 60.0}}, SampleStep::fromText("0.01")},
        drive_test::FormulaVoltageFactory(p));
    ASSERT_TRUE(plan.feasible) << plan.reason;
    EXPECT_NEAR(plan.duration, answer, 2e-6 * answer);
    EXPECT_EQ(plan.binding, DriveSignal::current);
    EXPECT_EQ(plan.grid.step.value(), 0.01);
    EXPECT_LE(plan.report.current().value, 60.0);
    EXPECT_GT(plan.report.current().value, 60.0 * (1 - 1e-5));
    // The answer's figures are those of the output's grid, not the search's.
    const RestToRestMove found(0.0, 0.4, plan.duration);
    EXPECT_EQ(plan.report.samples, RestToRestMoveSampler(found, SampleStep::fromText("0.01"), plan.duration).sampleCount());
    EXPECT_EQ(plan.report.lastTime, plan.duration);
}

// The duration at which a figure of the exact-following move, growing as
// the move gets shorter, equals the limit: bisection on the figure.
template <class Figure>
double limitedDuration(Figure&& figure, double limit, double lo, double hi) {
    EXPECT_GT(figure(lo), limit);
    EXPECT_LT(figure(hi), limit);
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double middle = 0.5 * (lo + hi);
        (figure(middle) > limit ? lo : hi) = middle;
    }
    return hi;
}

// Each heat limit on its own: the torque as the current K times smaller,
// the acceleration as the move's own, peaking at D a1 / T^2, and the rms
// current by the exact-following current integrated in the test.
TEST(ShortestMove, HeatAndPowerLimitsAgainstTheExactFollowingFigures) {
    const DriveParameters p = drive_test::exampleParameters();
    const double from = 0.0, to = 0.4;
    const RestToRestMove unit(0.0, 1.0, 1.0);
    const double a1 = drive_test::largestMagnitude([&](double t) { return unit.at(t)[2]; }, 0.0, 1.0);
    const auto rms = [&](double T) {
        const RestToRestMove move(from, to, T);
        const auto squared = [&](long double t) {
            const double current = drive_test::exactFollowing(p, move.at(static_cast<double>(t))).current;
            return static_cast<long double>(current) * current;
        };
        return std::sqrt(static_cast<double>(drive_test::gaussIntegral(squared, 0.0L, T, 40)) / T);
    };
    const struct {
        DriveSignal signal;
        double limit, answer;
    } cases[] = {
        {DriveSignal::torque, 15.0, currentLimitedDuration(p, from, to, 15.0 / p.K, 0.5, 4.0)},
        {DriveSignal::acceleration, 0.8, std::sqrt((to - from) * a1 / 0.8)},
        {DriveSignal::rmsCurrent, 30.0, limitedDuration(rms, 30.0, 0.3, 4.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(signalName(c.signal)));
        const MovePlan plan =
            planShortestMove({p, from, to, {{c.signal, c.limit}}, SampleStep::fromText("0.01")},
                             drive_test::FormulaVoltageFactory(p));
        ASSERT_TRUE(plan.feasible) << plan.reason;
        EXPECT_NEAR(plan.duration, c.answer, 2e-6 * c.answer);
        EXPECT_EQ(plan.binding, c.signal);
        EXPECT_LE(plan.report.peak(c.signal).value, c.limit);
    }
}

// A voltage that depends on the duration alone, constant over the move:
// low (feasible) for durations of 1 s and more and for 0.2 s to 0.3 s, high
// in between, for almost two octaves, and below.
class BandedVoltage final : public VoltageSource {
public:
    explicit BandedVoltage(double level) : level_(level) {}
    void enterInterval(double, double, double, double) override {}
    double voltageAt(double) override { return level_; }

private:
    double level_;
};

class BandedVoltageFactory final : public MoveVoltageFactory {
public:
    std::unique_ptr<VoltageSource> forMove(const RestToRestMove& move) const override {
        const double T = move.duration();
        return std::make_unique<BandedVoltage>(T >= 1.0 || (T >= 0.2 && T < 0.3) ? 1.0 : 10.0);
    }
};

TEST(ShortestMove, AFeasibleBandBelowAFailingOneIsFound) {
    const DriveParameters p = drive_test::exampleParameters();
    const MovePlan plan = planShortestMove({p, 0.0, 0.1, {{DriveSignal::voltage, 5.0}}, {}}, BandedVoltageFactory());
    ASSERT_TRUE(plan.feasible) << plan.reason;
    EXPECT_NEAR(plan.duration, 0.2, 2e-6 * 0.2);
    EXPECT_EQ(plan.binding, DriveSignal::voltage);
}

struct Impossible {
    const char* name;
    double from, to;
    Limits limits;
    const char* reason;
};

// At rest at 1.5 m the brake takes 8 (1.5 - 0.5) / (2 0.25) = 16 A and
// R I = 32 V; at -0.5 m, -16 A.
const Impossible impossible[] = {
    {"HoldingCurrentAtTheTarget", 0.0, 1.5, {{DriveSignal::current, 10}},
     "holding the mass at rest at 1.5 m against the brake takes a current of 16 A, above the current limit 10 A"},
    {"HoldingCurrentAtTheStart", -0.5, 0.5, {{DriveSignal::speed, 100}, {DriveSignal::current, 15.5}},
     "at rest at -0.5 m against the brake takes a current of 16 A"},
    {"HoldingVoltage", 0.0, 1.5, {{DriveSignal::voltage, 30}},
     "takes a voltage of 32 V, above the voltage limit 30 V"},
    {"HoldingTorque", 0.0, 1.5, {{DriveSignal::torque, 3.9}},
     "takes a torque of 4 N m, above the torque limit 3.9 N m"},
    {"HoldingPower", 0.0, 1.5, {{DriveSignal::power, 500}},
     "takes a power of 512 W, above the power limit 500 W"},
};

class ShortestMoveImpossible : public testing::TestWithParam<Impossible> {};

TEST_P(ShortestMoveImpossible, SaysWhy) {
    const Impossible& c = GetParam();
    const DriveParameters p = drive_test::exampleParameters();
    const MovePlan plan = planShortestMove({p, c.from, c.to, c.limits, {}}, drive_test::FormulaVoltageFactory(p));
    EXPECT_FALSE(plan.feasible);
    EXPECT_NE(plan.reason.find(c.reason), std::string::npos) << plan.reason;
    EXPECT_EQ(plan.checks, 0);  // known without a single simulation
}

void PrintTo(const Impossible& item, std::ostream* stream) { *stream << item.name; }

INSTANTIATE_TEST_SUITE_P(Table, ShortestMoveImpossible, testing::ValuesIn(impossible),
                         [](const testing::TestParamInfo<Impossible>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

DriveParameters lighterPlant() {
    DriveParameters p = drive_test::exampleParameters();
    p.m *= 0.85;
    return p;
}

MovePlanRequest settlingPlan(unsigned threads) {
    MovePlanRequest request{drive_test::exampleParameters(), 0.0, 0.2, {{DriveSignal::current, 200.0},
                                                                        {DriveSignal::trackingError, 1.5e-2}}, {}};
    request.plant = lighterPlant();
    request.until = 2.5;
    request.threads = threads;
    return request;
}

std::vector<std::uint64_t> bitsOf(const MovePlan& plan) {
    std::vector<std::uint64_t> bits = {std::bit_cast<std::uint64_t>(plan.duration),
                                       static_cast<std::uint64_t>(plan.binding),
                                       static_cast<std::uint64_t>(plan.checks),
                                       std::bit_cast<std::uint64_t>(plan.grid.until)};
    for (const Peak& peak : plan.report.peaks) bits.push_back(std::bit_cast<std::uint64_t>(peak.value));
    return bits;
}

TEST(ShortestMove, SameAnswerAndChecksForEveryThreadCount) {
    const drive_test::FormulaVoltageFactory voltage(drive_test::exampleParameters());
    const MovePlan single = planShortestMove(settlingPlan(1), voltage);
    ASSERT_TRUE(single.feasible) << single.reason;
    for (unsigned threads : {2u, 3u, 8u, 13u}) {
        EXPECT_EQ(bitsOf(planShortestMove(settlingPlan(threads), voltage)), bitsOf(single)) << threads;
    }
}

// On a plant unlike the block the error bound decides, over the move and
// the settling after it up to `until`: the answer keeps it, by an
// integration in the test, and a move 0.01 % shorter breaks it.
TEST(ShortestMove, OnAnotherPlantTheErrorHoldsThroughUntil) {
    const MovePlanRequest request = settlingPlan(4);
    const MovePlan plan = planShortestMove(request, drive_test::FormulaVoltageFactory(request.parameters));
    ASSERT_TRUE(plan.feasible) << plan.reason;
    EXPECT_EQ(plan.binding, DriveSignal::trackingError);
    EXPECT_EQ(plan.grid.until, 2.5);
    EXPECT_NEAR(plan.report.lastTime, 2.5, plan.grid.step.value());
    const auto errorOver = [&](double duration) {
        const RestToRestMove move(0.0, 0.2, duration);
        return drive_test::rungeKuttaFigures(request.parameters, lighterPlant(), move, std::max(duration, 2.5), 50000)
            .error;
    };
    EXPECT_LT(plan.duration, 2.5);
    EXPECT_LE(errorOver(plan.duration), 1.5e-2 * (1 + 1e-5));
    EXPECT_GT(errorOver(plan.duration * (1 - 1e-4)), 1.5e-2);
    // Without the settling the move alone decides, and may be shorter.
    MovePlanRequest moveOnly = request;
    moveOnly.until.reset();
    const MovePlan shorter = planShortestMove(moveOnly, drive_test::FormulaVoltageFactory(request.parameters));
    EXPECT_LE(shorter.duration, plan.duration * (1 + 1e-6));
    EXPECT_EQ(shorter.report.lastTime, shorter.duration);
}

}  // namespace

namespace {

// Where the output's steps are too long for the plant's fastest mode (a
// plant of next to no inductance, a stiff gear) the peaks are taken at the
// samples only, and the output's 1000 samples find the current higher than
// the search's 200 by about 1e-4: the answer is then the shortest duration
// that keeps the limits on the output's own grid, not a refusal.
TEST(ShortestMove, OnTheOutputGridWhereItsStepsAreTooLongForThePlant) {
    struct Case {
        const char* name;
        double DriveParameters::*parameter;
        double value;
        Limits limits;
    };
    const Case cases[] = {
        {"L", &DriveParameters::L, 1e-7, {{DriveSignal::current, 30.0}, {DriveSignal::speed, 10.0}}},
        {"cgear", &DriveParameters::cgear, 1e7, {{DriveSignal::current, 30.0}, {DriveSignal::trackingError, 0.01}}},
    };
    for (const Case& c : cases) {
        MovePlanRequest request{drive_test::exampleParameters(), 0.0, 0.1, c.limits, {}};
        request.plant = request.parameters;
        (*request.plant).*c.parameter = c.value;
        const drive_test::FormulaVoltageFactory voltage(request.parameters);
        const MovePlan plan = planShortestMove(request, voltage);
        ASSERT_TRUE(plan.feasible) << c.name << ": " << plan.reason;
        EXPECT_TRUE(allMet(plan.report.verdicts(c.limits))) << c.name;
        const auto keeps = [&](double duration) {
            const RestToRestMove move(0.0, 0.1, duration);
            const MoveGrid grid{SampleStep(duration / outputSamples), duration};
            return allMet(checkMove(*request.plant, *voltage.forMove(move), move, grid, c.limits).verdicts(c.limits));
        };
        EXPECT_TRUE(keeps(plan.duration)) << c.name;
        EXPECT_FALSE(keeps(plan.duration * (1 - 2 * planRelativeTolerance))) << c.name;
    }
}

}  // namespace
