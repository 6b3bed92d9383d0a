// The robustness study: its draws, its percentiles, its independence of the
// thread count, its figures against plants integrated in the test, and the
// tally of each limit over the samples.
#include <bit>
#include <cmath>
#include <gtest/gtest.h>

#include "drive_formula_reference.h"
#include "formula_voltage.h"
#include "limit_tally.h"
#include "percentiles.h"
#include "profile_check.h"
#include "profile_sampler.h"
#include "profile_voltage.h"
#include "robustness_study.h"
#include "cvode_reference.h"
#include "sample_draws.h"

namespace {

using namespace drive;

RobustnessRequest exampleStudy(std::uint64_t samples, unsigned threads) {
    RobustnessRequest request;
    request.block = drive_test::exampleParameters();
    request.from = 0.0;
    request.to = 0.1;
    request.duration = 1.0;
    request.grid = {SampleStep::fromText("0.01"), 1.3};
    request.variations = {{*parameterIndex("m"), 0.1}, {*parameterIndex("cbreak"), 0.05},
                          {*parameterIndex("K"), 0.02}};
    request.limits = {{DriveSignal::current, 48.5}, {DriveSignal::trackingError, 2e-3}};
    request.samples = samples;
    request.seed = 20240611;
    request.threads = threads;
    return request;
}

std::vector<std::uint64_t> bitsOf(const RobustnessResult& result) {
    std::vector<std::uint64_t> bits;
    for (const SampleOutcome& outcome : result.samples) {
        for (double value : outcome.drawn) bits.push_back(std::bit_cast<std::uint64_t>(value));
        for (double value : outcome.figures) bits.push_back(std::bit_cast<std::uint64_t>(value));
        for (const LimitVerdict& verdict : outcome.verdicts) bits.push_back(std::bit_cast<std::uint64_t>(verdict.t));
        bits.push_back(outcome.ok);
    }
    for (std::size_t signal = 0; signal < driveSignalCount; ++signal) {
        for (const auto* column : {&result.envelopes.lowest[signal], &result.envelopes.highest[signal]}) {
            for (double value : *column) bits.push_back(std::bit_cast<std::uint64_t>(value));
        }
    }
    return bits;
}

TEST(RobustnessStudy, SameBitsForEveryThreadCount) {
    const drive_test::FormulaVoltageFactory voltage(drive_test::exampleParameters());
    const auto single = bitsOf(runRobustnessStudy(exampleStudy(24, 1), voltage));
    for (unsigned threads : {2u, 5u, 8u, 40u}) {
        EXPECT_EQ(bitsOf(runRobustnessStudy(exampleStudy(24, threads), voltage)), single) << threads;
    }
}

// The draw of one parameter is the hash of (seed, sample, parameter) alone,
// written out again here: SplitMix64's finaliser on each part in turn.
std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

TEST(RobustnessStudy, EachParameterDrawnOnItsOwnWithinItsBand) {
    RobustnessRequest request = exampleStudy(0, 1);
    const auto m = *parameterIndex("m");
    RobustnessRequest alone = request;
    alone.variations = {{m, 0.1}};
    double sum = 0.0, lowest = INFINITY, highest = -INFINITY;
    const int count = 20000;
    for (int sample = 0; sample < count; ++sample) {
        const DriveParameters plant = drawnPlant(request, sample);
        // The others varied or not, m's draw is the same.
        ASSERT_EQ(plant.m, drawnPlant(alone, sample).m);
        const std::uint64_t bits = splitMix(splitMix(splitMix(request.seed) ^ sample) ^ m);
        const double u = static_cast<double>(bits >> 11) * 0x1.0p-53;
        ASSERT_EQ(plant.m, 3.0 * (1.0 + 0.1 * (2.0 * u - 1.0))) << sample;
        EXPECT_EQ(plant.R, request.block.R);
        sum += plant.m;
        lowest = std::min(lowest, plant.m);
        highest = std::max(highest, plant.m);
    }
    EXPECT_NEAR(sum / count, 3.0, 0.003);  // 0.17 / sqrt(20000) is its standard error
    EXPECT_GE(lowest, 2.7);
    EXPECT_LT(highest, 3.3);
    EXPECT_LT(lowest, 2.701);
    EXPECT_GT(highest, 3.299);
    request.seed += 1;
    EXPECT_NE(drawnPlant(request, 0).m, drawnPlant(exampleStudy(0, 1), 0).m);
}

TEST(Percentiles, NearestRank) {
    const std::vector<double> ten = {10, 1, 9, 2, 8, 3, 7, 4, 6, 5};
    EXPECT_EQ(nearestRank(ten, 50), 5);    // rank 5
    EXPECT_EQ(nearestRank(ten, 95), 10);   // rank ceil(9.5) = 10
    EXPECT_EQ(nearestRank(ten, 91), 10);   // rank ceil(9.1) = 10
    EXPECT_EQ(nearestRank(ten, 90), 9);    // rank 9
    EXPECT_EQ(nearestRank(ten, 0), 1);     // rank 1
    EXPECT_EQ(nearestRank(ten, 100), 10);
    EXPECT_EQ(nearestRank({4}, 50), 4);
    EXPECT_EQ(nearestRank({2, 1}, 50), 1);
    EXPECT_TRUE(std::isnan(nearestRank({1, NAN, 2}, 100)));
    EXPECT_EQ(nearestRank({1, NAN, 2}, 50), 2);
}

// Samples whose current peaks are given, judged against a 30 A limit as the
// check judges them; the voltage limit beside it is met by every sample, so
// that a tally of the wrong limit shows.
RobustnessResult currentPeaks(const std::vector<double>& peaks) {
    const Limit voltage{DriveSignal::voltage, 200}, current{DriveSignal::current, 30};
    RobustnessResult result;
    for (double peak : peaks) {
        SampleOutcome outcome;
        outcome.verdicts = {{voltage, 100, 0.5, true}, {current, peak, 0.25, peak <= current.value}};
        outcome.ok = allMet(outcome.verdicts);
        result.samples.push_back(outcome);
    }
    return result;
}

TEST(LimitTally, CountsTheViolationsAndNamesTheWorstSample) {
    struct Case {
        std::vector<double> peaks;
        std::size_t violations, worst;
    };
    const Case cases[] = {
        {{10, 20, 25}, 0, 2},
        {{31, 40, 35}, 3, 1},
        {{40, 20, 40}, 2, 0},  // a tie keeps the first
        // A nan peak fails the limit and is worse than any number, wherever
        // it stands among the samples.
        {{20, NAN, 45}, 2, 1},
        {{NAN, 45, 50}, 3, 0},
        {{45, 20, NAN, NAN}, 3, 2},
    };
    for (const Case& c : cases) {
        const RobustnessResult result = currentPeaks(c.peaks);
        const LimitTally current = tallyLimit(result, 1);
        EXPECT_EQ(current.violations, c.violations) << ::testing::PrintToString(c.peaks);
        EXPECT_EQ(current.worst, c.worst) << ::testing::PrintToString(c.peaks);
        EXPECT_EQ(tallyLimit(result, 0).violations, 0u) << ::testing::PrintToString(c.peaks);
    }
}

// Each sample's figures are those of its plant, integrated here by CVODE at
// tight tolerances, stopped at every sample.
TEST(RobustnessStudy, FiguresAndDistributionAgainstIntegratedPlants) {
    const RobustnessRequest request = exampleStudy(9, 4);
    const drive_test::FormulaVoltageFactory voltage(request.block);
    const RobustnessResult result = runRobustnessStudy(request, voltage);
    ASSERT_EQ(result.samples.size(), 9u);

    const RestToRestMove move(request.from, request.to, request.duration);
    drive_test::ReferenceRun run;
    run.reference = &move;
    RestToRestMoveSampler sampler(move, request.grid.step, request.grid.until);
    for (TrajectorySample sample; sampler.next(sample);) {
        run.samples.push_back(sample);
        run.voltages.push_back(drive_test::referenceVoltage(request.block, sample.z));
    }
    std::array<std::vector<double>, runFigureCount> columns;
    int violations = 0;
    for (std::size_t sample = 0; sample < result.samples.size(); ++sample) {
        const SampleOutcome& outcome = result.samples[sample];
        const DriveParameters plant = drawnPlant(request, sample);
        ASSERT_EQ(outcome.drawn, (std::vector<double>{plant.m, plant.cbreak, plant.K}));
        drive_test::FormulaVoltage blockVoltage(request.block, move);
        const auto figures = drive_test::cvodeFigures(plant, blockVoltage, run);
        DriveFigures reference{};
        for (std::size_t k = 0; k < instantSignalCount; ++k) reference[k] = figures.peaks[k].value;
        reference[static_cast<std::size_t>(DriveSignal::rmsCurrent)] =
            std::sqrt(figures.currentSquared / (run.samples.back().t - run.samples.front().t));
        reference[energyFigure] = figures.energy;
        reference[copperLossFigure] = plant.R * figures.currentSquared;
        for (std::size_t k = 0; k < runFigureCount; ++k) {
            EXPECT_NEAR(outcome.figures[k], reference[k], 1e-9 * std::abs(reference[k])) << sample << " figure " << k;
            columns[k].push_back(reference[k]);
        }
        const bool ok = reference[1] <= 48.5 && reference[3] <= 2e-3;
        EXPECT_EQ(outcome.ok, ok) << sample;
        violations += !ok;
    }
    EXPECT_GT(violations, 0);
    EXPECT_LT(violations, 9);
    const auto distributions = figureDistributions(result);
    for (std::size_t k = 0; k < runFigureCount; ++k) {
        std::sort(columns[k].begin(), columns[k].end());
        // Of 9 values, p50 has rank 5 and p95 rank 9, the largest.
        EXPECT_NEAR(distributions[k].p50, columns[k][4], 1e-9 * columns[k][4]) << k;
        EXPECT_NEAR(distributions[k].p95, columns[k][8], 1e-9 * columns[k][8]) << k;
        EXPECT_NEAR(distributions[k].max, columns[k][8], 1e-9 * columns[k][8]) << k;
    }
    // Each signal's envelope holds every sample's values at the sample
    // times, which come near the peaks between them.
    const SignalEnvelopes& envelopes = result.envelopes;
    for (std::size_t k = 0; k < instantSignalCount; ++k) {
        double widest = 0;
        for (std::size_t point = 0; point < envelopes.t.size(); ++point) {
            EXPECT_LE(envelopes.lowest[k][point], envelopes.highest[k][point]);
            widest = std::max({widest, -envelopes.lowest[k][point], envelopes.highest[k][point]});
        }
        EXPECT_LE(widest, distributions[k].max) << k;
        EXPECT_GT(widest, 0.9 * distributions[k].max) << k;  // sampled every 10 ms
    }
    // The rms current's is the run's so far: at the end, the run's.
    const auto rms = static_cast<std::size_t>(DriveSignal::rmsCurrent);
    EXPECT_EQ(envelopes.highest[rms].back(), distributions[rms].max);
}

}  // namespace

namespace {

// A study of a profile or of a table gives each sample the figures of its
// own plant's check of that trajectory, on any number of threads.
TEST(RobustnessStudy, OfAProfileAndOfATableSampleBySample) {
    const DriveParameters block = drive_test::exampleParameters();
    const drive_test::FormulaVoltageFactory factory(block);
    auto profile = std::make_shared<const MotionProfile>(
        0.0, std::vector<ProfileSegment>{ProfileSegment::move(0.1, 0.7), ProfileSegment::dwell(0.2),
                                         ProfileSegment::move(0.0, 0.5)},
        2);
    // The table: the move's samples every 10 ms with the block's voltage.
    auto table = std::make_shared<DrivenTable>();
    const RestToRestMove move(0.0, 0.1, 1.0);
    drive_test::FormulaVoltage formula(block, move);
    for (int k = 0; k <= 130; ++k) {
        const double t = k * 0.01;
        table->samples.push_back({t, move.at(t)});
        table->voltages.push_back(formula.voltageAt(t));
    }

    for (int trajectory = 0; trajectory < 2; ++trajectory) {
        RobustnessRequest request = exampleStudy(9, 3);
        request.grid = {SampleStep::fromText("0.02"), profile->duration()};
        if (trajectory == 0) request.profile = profile;
        if (trajectory == 1) request.table = table;
        const RobustnessResult result = runRobustnessStudy(request, factory);
        RobustnessRequest single = request;
        single.threads = 1;
        EXPECT_EQ(bitsOf(runRobustnessStudy(single, factory)), bitsOf(result)) << trajectory;
        for (std::size_t sample = 0; sample < result.samples.size(); ++sample) {
            const DriveParameters plant = drawnPlant(request, sample);
            TrackingReport report;
            if (trajectory == 0) {
                ProfileVoltage voltage(*profile, factory);
                report = checkProfile(plant, voltage, *profile, request.grid, request.limits);
            } else {
                LinearVoltage voltage;
                TrackingCheck check(plant, voltage, {nullptr, request.limits});
                for (std::size_t k = 0; k < table->samples.size(); ++k) {
                    check.addSample(table->samples[k], table->voltages[k]);
                }
                report = check.report();
            }
            EXPECT_EQ(result.samples[sample].figures, figuresOf(report)) << trajectory << " sample " << sample;
        }
        EXPECT_EQ(result.envelopes.t.size(), trajectory == 0 ? ProfileSampler(*profile, SampleStep::fromText("0.02"), profile->duration())
                                                                   .sampleCount()
                                                             : table->samples.size());
    }
}

}  // namespace
