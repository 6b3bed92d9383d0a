// The spreads of the robustness study's plants: each shape's mean, spread
// and bounds over many draws, the truncation of the normal one, and draws
// that depend on the seed, the sample and the parameter alone.
#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>

#include "drive_formula_reference.h"
#include "formula_voltage.h"
#include "parameter_spread.h"
#include "robustness_study.h"

namespace {

using namespace drive;

// Draws pass through two calls here: spreadDeviate turns shape, seed, sample number and parameter
// index into a deviate, and spreadValue scales that by a variation and a nominal value. The table
// tests compare the statistics of many such draws with what theory gives for each shape. The study
// tests start from the one request of spreadStudy and compare results exactly, across thread
// counts, across sets of varied parameters and across seeds. The last tests need no draws: they
// check how a size is shown as a percentage and which variations spreadProblem accepts around a
// nominal value.
struct SpreadCase {
    const char* name;
    ParameterVariation variation;
    double nominal;
    // In the parameter's own unit, whatever the unit of the variation: 10 % uniform around 3.0 has
    // the half-width 0.3, so its deviation is 0.3 / sqrt(3) = 0.173.
    double mean, deviation;  // of the drawn values
    double lowest, highest;  // bounds no draw may pass
};

// These must stay above spreadCases: namespace-scope objects of one file are initialized in the
// order of their definition, and the table copies the indices.
const std::size_t m = *parameterIndex("m");
const std::size_t x0 = *parameterIndex("x0");
const std::size_t cbreak = *parameterIndex("cbreak");

// A uniform spread of half-width a has the standard deviation a / sqrt(3);
// the normal one, cut at 4 sigma, keeps 0.99946 of its sigma.
const SpreadCase spreadCases[] = {
    {"UniformPercent", {m, 0.1, SpreadShape::uniform, SpreadUnit::fraction}, 3.0, 3.0, 0.3 / std::sqrt(3.0), 2.7, 3.3},
    {"UniformAbsoluteAroundZero", {x0, 0.002, SpreadShape::uniform, SpreadUnit::absolute}, 0.0, 0.0,
     0.002 / std::sqrt(3.0), -0.002, 0.002},
    {"NormalPercent", {m, 0.02, SpreadShape::normal, SpreadUnit::fraction}, 3.0, 3.0, 0.06 * 0.99946, 3.0 - 0.24,
     3.0 + 0.24},
    {"NormalAbsolute", {x0, 0.001, SpreadShape::normal, SpreadUnit::absolute}, 0.5, 0.5, 0.001 * 0.99946, 0.496,
     0.504},
};

class SpreadDistribution : public testing::TestWithParam<SpreadCase> {};

TEST_P(SpreadDistribution, MeanSpreadAndBoundsOnManyDraws) {
    const SpreadCase& c = GetParam();
    constexpr int count = 40000;
    double sum = 0.0, squares = 0.0, lowest = INFINITY, highest = -INFINITY;
    int withinOneDeviation = 0;
    for (int sample = 0; sample < count; ++sample) {
        // The fixed seed repeats the same draws in every run, so the statistical bounds below
        // cannot fail now and then by chance.
        const double deviate = spreadDeviate(c.variation.shape, 7, sample, c.variation.parameter);
        const double value = spreadValue(c.variation, c.nominal, deviate);
        sum += value;
        // Taken about the expected mean, not the drawn one, so one pass is enough.
        squares += (value - c.mean) * (value - c.mean);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        withinOneDeviation += std::abs(value - c.mean) <= c.deviation;
    }
    const double mean = sum / count, deviation = std::sqrt(squares / count);
    // Four standard errors of each estimate.
    EXPECT_NEAR(mean, c.mean, 4.0 * c.deviation / std::sqrt(count));
    // sigma / sqrt(2 n) is the standard error of a normal sample's deviation, 4 of them being 1.4
    // % here; a uniform sample's is smaller, so the bound holds for both shapes.
    EXPECT_NEAR(deviation, c.deviation, 4.0 * c.deviation / std::sqrt(2.0 * count));
    EXPECT_GE(lowest, c.lowest);
    EXPECT_LE(highest, c.highest);
    const double inside = static_cast<double>(withinOneDeviation) / count;
    if (c.variation.shape == SpreadShape::normal) {
        EXPECT_NEAR(inside, 0.6827, 0.01);
        // 0.27 % of the draws lie beyond 3 sigma: the tails are there.
        EXPECT_LT(lowest, c.mean - 3.0 * c.deviation);
        EXPECT_GT(highest, c.mean + 3.0 * c.deviation);
    } else {
        // A uniform spread of half-width a has a / sqrt(3) as its deviation, so that share of the
        // draws, 0.577, lies within it. The share's standard error is about 0.0025, a quarter of
        // the tolerance.
        EXPECT_NEAR(inside, 1.0 / std::sqrt(3.0), 0.01);
        // About 40 of the 40000 draws fall in the outermost thousandth at each end, so an empty
        // one means the range is not filled.
        EXPECT_LT(lowest, c.lowest + 0.001 * (c.highest - c.lowest));
        EXPECT_GT(highest, c.highest - 0.001 * (c.highest - c.lowest));
    }
}

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const SpreadCase& item, std::ostream* stream) { *stream << item.name; }

INSTANTIATE_TEST_SUITE_P(Table, SpreadDistribution, testing::ValuesIn(spreadCases),
                         [](const testing::TestParamInfo<SpreadCase>& info) { return std::string(info.param.name); });

// Far more draws than a study makes, none beyond the cut.
TEST(SpreadDeviate, NormalNeverBeyondFourSigma) {
    double widest = 0.0;
    for (std::uint64_t sample = 0; sample < 1'000'000; ++sample) {
        widest = std::max(widest, std::abs(spreadDeviate(SpreadShape::normal, 3, sample, 5)));
    }
    EXPECT_LE(widest, normalTruncation);
    EXPECT_GT(widest, 3.9);  // one draw in 10 000 lies beyond 3.9 sigma
}

// Only the thread count differs between two calls. The order of the variations matters:
// EachParameterDrawnOnItsOwn takes cbreak by its position, 2.
RobustnessRequest spreadStudy(unsigned threads) {
    RobustnessRequest request;
    request.block = drive_test::exampleParameters();
    request.to = 0.1;
    request.duration = 1.0;
    request.grid = {SampleStep::fromText("0.02"), 1.2};
    request.variations = {{m, 0.03, SpreadShape::normal, SpreadUnit::fraction},
                          {x0, 0.004, SpreadShape::uniform, SpreadUnit::absolute},
                          {cbreak, 0.5, SpreadShape::normal, SpreadUnit::absolute}};
    request.samples = 16;
    request.seed = 99;
    request.threads = threads;
    return request;
}

TEST(SpreadStudy, SamePlantsAndFiguresForEveryThreadCount) {
    const drive_test::FormulaVoltageFactory voltage(drive_test::exampleParameters());
    // Bit patterns are compared because == would take 0.0 for -0.0 and fail on equal NaNs; their
    // order checks the order of the samples too.
    const auto bits = [&](unsigned threads) {
        std::vector<std::uint64_t> all;
        for (const SampleOutcome& outcome : runRobustnessStudy(spreadStudy(threads), voltage).samples) {
            for (double value : outcome.drawn) all.push_back(std::bit_cast<std::uint64_t>(value));
            for (double value : outcome.figures) all.push_back(std::bit_cast<std::uint64_t>(value));
        }
        return all;
    };
    const auto single = bits(1);
    // Three threads cannot share 16 samples evenly, and 16 threads leave one sample for each.
    EXPECT_EQ(bits(3), single);
    EXPECT_EQ(bits(16), single);
}

TEST(SpreadStudy, EachParameterDrawnOnItsOwn) {
    const RobustnessRequest request = spreadStudy(1);
    RobustnessRequest alone = request;
    alone.variations = {request.variations[2]};
    RobustnessRequest reseeded = request;
    reseeded.seed += 1;
    int moved = 0;
    for (std::uint64_t sample = 0; sample < 100; ++sample) {
        // cbreak is third in one request and first in the other, so the draw must hang on the
        // parameter's index, not on its place in the list or on the draws before it.
        EXPECT_EQ(drawnPlant(request, sample).cbreak, drawnPlant(alone, sample).cbreak) << sample;
        EXPECT_EQ(drawnPlant(request, sample).cbreak, drawnPlant(spreadStudy(1), sample).cbreak) << sample;
        moved += drawnPlant(request, sample).cbreak != drawnPlant(reseeded, sample).cbreak;
    }
    EXPECT_EQ(moved, 100);
}

struct ReachCase {
    ParameterVariation variation;
    double nominal;
    bool usable;
};

// A percentage is shown as it was given: the fraction it is kept as times
// 100 is often a few units in the last place off (57 gives 56.99999999999999).
TEST(SpreadPercent, IsThePercentageAsGiven) {
    for (const double given : {57.0, 0.1, 3.3, 10.0, 12.345, 99.9999, 1e-7, 0.07}) {
        ParameterVariation variation;
        variation.size = given / 100.0;
        // Exact on purpose: a tolerance would hide the last-place error this test is about.
        EXPECT_EQ(spreadPercent(variation), given) << given;
    }
}

TEST(SpreadProblem, OnlyX0MayChangeSign) {
    // A spread must stop short of zero: the half-width of a uniform one, or 4 sigma of a normal
    // one, has to be below |nominal|. So 0.249 passes (4 * 0.249 = 0.996) and 0.25 fails by just
    // reaching zero, as does 4 * 0.75 = 3 around -3.
    const ReachCase cases[] = {
        {{m, 0.99, SpreadShape::uniform, SpreadUnit::fraction}, 3.0, true},
        {{m, 1.0, SpreadShape::uniform, SpreadUnit::fraction}, 3.0, false},
        {{m, 0.249, SpreadShape::normal, SpreadUnit::fraction}, 3.0, true},
        {{m, 0.25, SpreadShape::normal, SpreadUnit::fraction}, 3.0, false},
        {{m, 2.9, SpreadShape::uniform, SpreadUnit::absolute}, -3.0, true},
        {{m, 0.75, SpreadShape::normal, SpreadUnit::absolute}, -3.0, false},
        {{cbreak, 0.1, SpreadShape::uniform, SpreadUnit::absolute}, 0.0, false},
        {{cbreak, 0.1, SpreadShape::uniform, SpreadUnit::fraction}, 0.0, true},  // stays 0
        {{x0, 5.0, SpreadShape::normal, SpreadUnit::absolute}, 0.0, true},
        {{x0, 5.0, SpreadShape::uniform, SpreadUnit::fraction}, 0.5, true},
    };
    for (const ReachCase& c : cases) {
        EXPECT_EQ(spreadProblem(c.variation, c.nominal).empty(), c.usable)
            << parameterNames[c.variation.parameter] << " " << c.variation.size << " around " << c.nominal;
    }
}

}  // namespace
