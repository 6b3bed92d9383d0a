// The plan of a motion profile: each move as the plan of that move alone,
// the dwells kept, a cycle that does not close planned for its longer move,
// and the planned profile checked as a whole.
#include <gtest/gtest.h>

#include "drive_formula_reference.h"
#include "formula_voltage.h"
#include "shortest_profile.h"

namespace {

using namespace drive;

const Limits currentAndVoltage = {{DriveSignal::current, 40.0}, {DriveSignal::voltage, 300.0}};

double movePlanned(double from, double to, const std::optional<DriveParameters>& plant = std::nullopt,
                   double settling = 0.0, const Limits& limits = currentAndVoltage) {
    MovePlanRequest request{drive_test::exampleParameters(), from, to, limits, std::nullopt};
    request.plant = plant;
    request.settling = settling;
    const MovePlan plan = planShortestMove(request, drive_test::FormulaVoltageFactory(request.parameters));
    EXPECT_TRUE(plan.feasible) << plan.reason;
    return plan.duration;
}

ProfilePlan planned(std::shared_ptr<const MotionProfile> profile, unsigned threads = 2,
                    const std::optional<DriveParameters>& plant = std::nullopt,
                    const Limits& limits = currentAndVoltage) {
    ProfilePlanRequest request{drive_test::exampleParameters(), plant, std::move(profile), limits};
    request.threads = threads;
    return planShortestProfile(request, drive_test::FormulaVoltageFactory(request.parameters));
}

TEST(ShortestProfile, EachMoveAsPlannedAloneAndTheDwellsKept) {
    // The cycle does not close: its repeats start at -0.05, not at 0.
    const auto profile = std::make_shared<const MotionProfile>(
        0.0, std::vector<ProfileSegment>{ProfileSegment::move(0.1, 5.0), ProfileSegment::dwell(0.3),
                                         ProfileSegment::move(-0.05, 5.0), ProfileSegment::dwell(0.2)},
        3);
    const ProfilePlan plan = planned(profile);
    ASSERT_TRUE(plan.feasible) << plan.reason;
    ASSERT_EQ(plan.segments.size(), 4u);
    // The first move goes 0.1 m the first time and 0.15 m in the repeats.
    EXPECT_EQ(plan.segments[0].duration, std::max(movePlanned(0.0, 0.1), movePlanned(-0.05, 0.1)));
    EXPECT_EQ(plan.segments[0].duration, movePlanned(-0.05, 0.1));
    EXPECT_EQ(plan.segments[2].duration, movePlanned(0.1, -0.05));
    EXPECT_TRUE(plan.segments[0].planned);
    EXPECT_EQ(plan.segments[0].binding, DriveSignal::current);
    EXPECT_EQ(plan.segments[1].duration, 0.3);
    EXPECT_FALSE(plan.segments[1].planned);
    EXPECT_EQ(plan.segments[3].duration, 0.2);
    EXPECT_DOUBLE_EQ(plan.cycleTime, plan.segments[0].duration + 0.3 + plan.segments[2].duration + 0.2);
    EXPECT_EQ(plan.profile->repeat(), 3u);
    EXPECT_DOUBLE_EQ(plan.profile->duration(), 3 * plan.cycleTime);
    // The whole profile on its output grid keeps the limits, and the
    // current comes to its limit.
    EXPECT_TRUE(plan.wholeMeetsLimits);
    EXPECT_GT(plan.report.current().value, 40.0 * (1 - 1e-5));
    EXPECT_EQ(plan.report.lastTime, plan.profile->duration());
    // The same on one thread.
    const ProfilePlan single = planned(profile, 1);
    EXPECT_EQ(single.segments[0].duration, plan.segments[0].duration);
    EXPECT_EQ(single.checks, plan.checks);
}

// On a plant unlike the block a move's check runs on through the dwell
// after it, so the error bound holds while the mass settles.
TEST(ShortestProfile, OnAnotherPlantEachMoveSettlesInItsDwell) {
    DriveParameters plant = drive_test::exampleParameters();
    plant.m *= 0.9;
    const Limits limits = {{DriveSignal::current, 200.0}, {DriveSignal::trackingError, 5e-3}};
    const auto profile = std::make_shared<const MotionProfile>(
        0.0, std::vector<ProfileSegment>{ProfileSegment::move(0.1, 1.0), ProfileSegment::dwell(1.5),
                                         ProfileSegment::move(0.0, 1.0), ProfileSegment::dwell(0.5)});
    const ProfilePlan plan = planned(profile, 3, plant, limits);
    ASSERT_TRUE(plan.feasible) << plan.reason;
    // The first move starts at rest; the second where the first left the
    // mass, which takes it longer than from rest.
    EXPECT_EQ(plan.segments[0].duration, movePlanned(0.0, 0.1, plant, 1.5, limits));
    EXPECT_GT(plan.segments[2].duration, movePlanned(0.1, 0.0, plant, 0.5, limits));
    EXPECT_EQ(plan.segments[0].binding, DriveSignal::trackingError);
    EXPECT_EQ(plan.segments[2].binding, DriveSignal::trackingError);
    EXPECT_TRUE(plan.wholeMeetsLimits);
    EXPECT_LE(plan.report.trackingError().value, 5e-3);
    EXPECT_GT(plan.report.trackingError().value, 5e-3 * (1 - 1e-4));
}

TEST(ShortestProfile, SaysWhichSegmentNoDurationFits) {
    const auto profile = std::make_shared<const MotionProfile>(
        0.0, std::vector<ProfileSegment>{ProfileSegment::move(0.1, 1.0), ProfileSegment::move(1.5, 1.0)});
    const ProfilePlan plan = planned(profile, 2, std::nullopt, {{DriveSignal::current, 10.0}});
    EXPECT_FALSE(plan.feasible);
    EXPECT_NE(plan.reason.find("segments[1], the move from 0.1 m to 1.5 m: holding the mass at rest at 1.5 m"),
              std::string::npos)
        << plan.reason;
}

// On a plant of next to no inductance the steps of the check after the
// segments before a move are too long for the plant's fastest mode, and a
// finer grid finds the current higher than the search's: the move's duration
// is then found on the finer grid, and holds on it.
TEST(ShortestProfile, OnAFinerGridWhereTheStepsAreTooLongForThePlant) {
    DriveParameters plant = drive_test::exampleParameters();
    plant.L = 1e-7;
    const auto profile = std::make_shared<const MotionProfile>(
        0.0, std::vector<ProfileSegment>{ProfileSegment::move(0.1, 1.0), ProfileSegment::dwell(0.3)});
    const Limits current = {{DriveSignal::current, 30.0}};
    const ProfilePlan plan = planned(profile, 2, plant, current);
    ASSERT_TRUE(plan.feasible) << plan.reason;
    ASSERT_TRUE(plan.segments[0].planned);
    EXPECT_EQ(plan.segments[0].binding, DriveSignal::current);
    EXPECT_TRUE(plan.wholeMeetsLimits);
    EXPECT_GE(plan.segments[0].duration, movePlanned(0.0, 0.1, plant, 0.3, current) * (1 - 1e-6));
}

// A move that goes nowhere in the first cycle but somewhere in the repeats,
// on a plant unlike the block: planned as the repeats' move, with the dwell
// after it to settle, and not refused for the first cycle, where standing
// still for any duration keeps the limits.
TEST(ShortestProfile, AMoveOnlyInTheRepeatsOnAnotherPlant) {
    DriveParameters plant = drive_test::exampleParameters();
    plant.m = 3.3;
    const auto profile = std::make_shared<const MotionProfile>(
        0.0,
        std::vector<ProfileSegment>{ProfileSegment::move(0.0, 1.0), ProfileSegment::dwell(0.5),
                                    ProfileSegment::move(0.1, 2.0), ProfileSegment::dwell(0.5)},
        2);
    const Limits limits = {{DriveSignal::current, 40.0}, {DriveSignal::trackingError, 3e-3}};
    const ProfilePlan plan = planned(profile, 2, plant, limits);
    ASSERT_TRUE(plan.feasible) << plan.reason;
    ASSERT_TRUE(plan.segments[0].planned);
    EXPECT_EQ(plan.segments[0].duration, movePlanned(0.1, 0.0, plant, 0.5, limits));
}

}  // namespace
