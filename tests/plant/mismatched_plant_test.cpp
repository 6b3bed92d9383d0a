// A plant whose parameters differ from the block's: what the parameter error
// costs in tracking error, current and speed, against CVODE at tight
// tolerances stopped at every sample (cvode_reference.h).
#include <gtest/gtest.h>

#include "cvode_reference.h"
#include "formula_voltage.h"
#include "move_check.h"

namespace drive_test {

// The move's samples with the block's V, as the check sees them.
inline ReferenceRun moveRun(const drive::DriveParameters& block, const drive::RestToRestMove& move,
                            const drive::SampleStep& step, double until) {
    ReferenceRun run;
    drive::RestToRestMoveSampler sampler(move, step, until);
    drive::TrajectorySample sample;
    while (sampler.next(sample)) {
        run.samples.push_back(sample);
        run.voltages.push_back(referenceVoltage(block, sample.z));
    }
    run.reference = &move;
    return run;
}

}  // namespace drive_test

namespace {

using namespace drive;

struct MismatchCase {
    const char* name;
    double m, cbreak, K, cgear, L;  // factors on the block's
    const char* step;  // as the user writes it
};

const MismatchCase cases[] = {
    {"TenSamplesForTheMove", 1.05, 0.96, 1.02, 0.9, 1.0, "0.1"},
    {"FineSamples", 0.93, 1.04, 0.99, 1.1, 1.0, "1e-3"},
    // The inductance neglected: the current follows V at once.
    {"ReducedTenSamples", 1.05, 0.96, 1.02, 0.9, 0.0, "0.1"},
    {"ReducedFineSamples", 1.0, 1.0, 1.0, 1.0, 0.0, "1e-3"},
};

void PrintTo(const MismatchCase& item, std::ostream* stream) { *stream << item.name; }

class MismatchedPlant : public testing::TestWithParam<MismatchCase> {};

TEST_P(MismatchedPlant, TrackingErrorAndPeaksAreTheIntegratedPlants) {
    const MismatchCase& c = GetParam();
    const DriveParameters block = drive_test::exampleParameters();
    DriveParameters plant = block;
    plant.m *= c.m;
    plant.cbreak *= c.cbreak;
    plant.K *= c.K;
    plant.cgear *= c.cgear;
    plant.L *= c.L;
    const RestToRestMove move(0.0, 0.1, 1.0);
    const double until = 1.5;
    drive_test::FormulaVoltage voltage(block, move);
    const TrackingReport report = checkMove(plant, voltage, move, {drive::SampleStep::fromText(c.step), until}, {});
    const auto figures =
        drive_test::cvodeFigures(plant, voltage, drive_test::moveRun(block, move, drive::SampleStep::fromText(c.step), until));
    const auto& reference = figures.peaks;

    EXPECT_GT(report.trackingError().value, 1e-4);  // a real error, far above rounding
    EXPECT_NEAR(report.energy, figures.energy, 1e-9 * std::abs(figures.energy));
    EXPECT_NEAR(report.copperLoss, plant.R * figures.currentSquared, 1e-9 * plant.R * figures.currentSquared);
    const double rms = std::sqrt(figures.currentSquared / until);
    EXPECT_NEAR(report.rmsCurrent().value, rms, 1e-9 * rms);
    EXPECT_EQ(report.rmsCurrent().t, until);
    for (DriveSignal signal : instantSignals) {
        SCOPED_TRACE(std::string(signalName(signal)));
        const Peak& expected = reference[static_cast<std::size_t>(signal)];
        EXPECT_NEAR(report.peak(signal).value, expected.value, 1e-9 * expected.value);
        EXPECT_NEAR(report.peak(signal).t, expected.t, 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MismatchedPlant, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace drive;

// A table that starts where the acceleration turns (z3 = 0), on a plant
// unlike the block: the plant starts on the trajectory, so v' has no rate
// at the first sample, yet its magnitude grows and turns again within the
// first step. The peak lies inside that step, not at the sample.
TEST(MismatchedPlant, ASignalThatLeavesTheFirstSampleFlatStillTurnsInsideTheStep) {
    const DriveParameters block = drive_test::exampleParameters();
    DriveParameters plant = block;
    plant.R = 1.5;
    plant.K = 0.1;
    plant.m = 1.3;
    plant.cbreak = 32.5;
    plant.x0 = 0.28;
    drive_test::ReferenceRun run;
    run.samples = {{0.0, {-0.045, -0.021, -0.00038, 0.0, -0.046, -0.026}},
                   {0.001, {0.00016, 0.157, -0.00155, -1.55, 0.0153, 15.3}}};
    for (const TrajectorySample& sample : run.samples) {
        run.voltages.push_back(drive_test::referenceVoltage(block, sample.z));
    }
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "linear");
        HeldVoltage heldVoltage;
        LinearVoltage linearVoltage;
        VoltageSource& voltage = held ? static_cast<VoltageSource&>(heldVoltage) : linearVoltage;
        TrackingCheck check(plant, voltage);
        for (std::size_t k = 0; k < run.samples.size(); ++k) check.addSample(run.samples[k], run.voltages[k]);
        const Peak peak = check.report().acceleration();
        const auto figures = drive_test::cvodeFigures(plant, voltage, run);
        const Peak& expected = figures.peaks[static_cast<std::size_t>(DriveSignal::acceleration)];
        EXPECT_GT(expected.t, 1e-4);  // inside the step, well clear of its start
        EXPECT_NEAR(peak.value, expected.value, 1e-9 * expected.value);
        EXPECT_NEAR(peak.t, expected.t, 1e-5);
    }
}

}  // namespace
