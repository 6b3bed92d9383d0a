// The shortest feasible move against answers found without the search.
#include <cmath>
#include <gtest/gtest.h>

#include "exact_following.h"
#include "formula_voltage.h"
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
