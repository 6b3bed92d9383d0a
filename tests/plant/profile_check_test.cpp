// The check of a motion profile: on the block's own plant its peaks are
// those of the moves it is made of; on another plant, those of an
// integration in the test; and a repeat's figures are those of the cycle
// written out.
#include <bit>
#include <gtest/gtest.h>

#include "drive_formula_reference.h"
#include "exact_following.h"
#include "formula_voltage.h"
#include "profile_check.h"
#include "profile_voltage.h"
#include "runge_kutta_reference.h"

namespace {

using namespace drive;

// Out, a pause, back past the start, a pause, home.
std::vector<ProfileSegment> cycleSegments() {
    return {ProfileSegment::move(0.1, 0.8), ProfileSegment::dwell(0.15), ProfileSegment::move(-0.05, 0.6),
            ProfileSegment::dwell(0.2), ProfileSegment::move(0.0, 0.45)};
}

DriveParameters heavierPlant() {
    DriveParameters p = drive_test::exampleParameters();
    p.m *= 1.08;
    p.cbreak *= 0.95;
    return p;
}

std::vector<std::uint64_t> bitsOf(const TrackingReport& report) {
    std::vector<std::uint64_t> bits;
    for (const Peak& peak : report.peaks) {
        bits.push_back(std::bit_cast<std::uint64_t>(peak.value));
        bits.push_back(std::bit_cast<std::uint64_t>(peak.t));
    }
    for (const auto& violation : report.firstViolations) {
        bits.push_back(violation ? std::bit_cast<std::uint64_t>(*violation) : 1);
    }
    bits.push_back(report.samples);
    bits.push_back(std::bit_cast<std::uint64_t>(report.lastTime));
    return bits;
}

TrackingReport checked(const DriveParameters& plant, const MotionProfile& profile, double step, const Limits& limits) {
    const drive_test::FormulaVoltageFactory factory(drive_test::exampleParameters());
    ProfileVoltage voltage(profile, factory);
    return checkProfile(plant, voltage, profile, {SampleStep(step), profile.duration()}, limits);
}

TEST(ProfileCheck, RepeatGivesTheFiguresOfTheCycleWrittenOut) {
    std::vector<ProfileSegment> writtenOut;
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (const ProfileSegment& segment : cycleSegments()) writtenOut.push_back(segment);
    }
    // On another plant the state at the end of one cycle starts the next.
    const Limits limits = {{DriveSignal::current, 40.0}, {DriveSignal::trackingError, 1e-3}};
    const TrackingReport repeated = checked(heavierPlant(), MotionProfile(0.0, cycleSegments(), 3), 0.013, limits);
    const TrackingReport longhand = checked(heavierPlant(), MotionProfile(0.0, writtenOut), 0.013, limits);
    EXPECT_EQ(bitsOf(repeated), bitsOf(longhand));
    EXPECT_TRUE(repeated.firstViolations[static_cast<std::size_t>(DriveSignal::trackingError)]);
}

// Each move of the profile starts at rest on the block's plant, so each
// signal's peak over the profile is the largest of the moves' own.
TEST(ProfileCheck, OnTheBlocksPlantThePeaksAreTheMovesOwn) {
    const DriveParameters p = drive_test::exampleParameters();
    const MotionProfile profile(0.0, cycleSegments(), 2);
    const TrackingReport report = checked(p, profile, 0.05, {});
    double current = 0, speed = 0, volts = 0;
    for (const MotionProfile::Piece& piece : profile.pieces()) {
        const RestToRestMove& move = piece.motion;
        const double d = move.duration();
        current = std::max(current, drive_test::largestExact(p, move, &drive_test::ExactSignals::current, 0.0, d));
        speed = std::max(speed, drive_test::largestExact(p, move, &drive_test::ExactSignals::speed, 0.0, d));
        volts = std::max(volts, drive_test::largestExact(p, move, &drive_test::ExactSignals::voltage, 0.0, d));
    }
    EXPECT_NEAR(report.current().value, current, 1e-8 * current);
    EXPECT_NEAR(report.speed().value, speed, 1e-8 * speed);
    EXPECT_NEAR(report.voltage().value, volts, 1e-8 * volts);
    EXPECT_LT(report.trackingError().value, 1e-6 * 0.15);  // the solver's own, against moves of 0.15 m
    EXPECT_EQ(report.lastTime, profile.duration());
}

TEST(ProfileCheck, OnAnotherPlantAgainstAnIntegrationInTheTest) {
    const MotionProfile profile(0.0, cycleSegments(), 2);
    const TrackingReport report = checked(heavierPlant(), profile, 0.01, {});
    const drive_test::ReferenceFigures reference = drive_test::rungeKuttaFigures(
        drive_test::exampleParameters(), heavierPlant(), profile, profile.duration(), 44000);
    EXPECT_NEAR(report.voltage().value, reference.voltage, 1e-6 * reference.voltage);
    EXPECT_NEAR(report.current().value, reference.current, 1e-6 * reference.current);
    EXPECT_NEAR(report.speed().value, reference.speed, 1e-6 * reference.speed);
    EXPECT_NEAR(report.trackingError().value, reference.error, 1e-6 * reference.error);
    EXPECT_GT(reference.error, 1e-4);
}

}  // namespace
