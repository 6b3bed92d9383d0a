// A plant whose parameters differ from the block's: what the parameter error
// costs in tracking error, current and speed, against a classical fourth-order
// Runge-Kutta integration of the same equations in steps of 10 us.
#include <gtest/gtest.h>

#include "formula_voltage.h"
#include "move_check.h"
#include "runge_kutta_reference.h"

namespace {

using namespace drive;

TEST(MismatchedPlant, TrackingErrorAndPeaksAreTheIntegratedPlants) {
    const DriveParameters block = drive_test::exampleParameters();
    DriveParameters plant = block;
    plant.m *= 1.05;
    plant.cbreak *= 0.96;
    plant.K *= 1.02;
    plant.cgear *= 0.9;
    const RestToRestMove move(0.0, 0.1, 1.0);
    const double until = 1.5;
    drive_test::FormulaVoltage voltage(block, move);
    // Ten samples for the move: the peaks between them come from the solver.
    const TrackingReport report = checkMove(plant, voltage, move, {SampleStep::fromText("0.1"), until}, {});
    const drive_test::ReferenceFigures reference = drive_test::rungeKuttaFigures(block, plant, move, until, 150000);

    EXPECT_GT(reference.error, 1e-4);  // a real error, far above the solver's
    EXPECT_NEAR(report.trackingError().value, reference.error, 1e-6 * reference.error);
    EXPECT_NEAR(report.current().value, reference.current, 1e-7 * reference.current);
    EXPECT_NEAR(report.speed().value, reference.speed, 1e-7 * reference.speed);
}

}  // namespace
