#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "rest_to_rest_move.h"
#include "user_error.h"

namespace {

using drive::RestToRestMove;
using drive::RestToRestMoveSampler;
using drive::TrajectorySample;

TEST(RestToRestMove, StartsAndEndsAtRestExactly) {
    const RestToRestMove move(-1.5, 2.5, 3.0);
    const std::array<double, 6> start{-1.5, 0, 0, 0, 0, 0};
    const std::array<double, 6> end{2.5, 0, 0, 0, 0, 0};
    EXPECT_EQ(move.at(0.0), start);
    EXPECT_EQ(move.at(-1.0), start);
    EXPECT_EQ(move.at(3.0), end);
    EXPECT_EQ(move.at(7.0), end);
    // Just inside the move, every derivative is still close to rest: the
    // k-th derivative grows like tau^(6 - k), so z5 only linearly.
    const double tolerance[] = {1e-12, 1e-12, 1e-12, 1e-12, 1e-8, 1e-2};
    const auto nearStart = move.at(1e-6);
    const auto nearEnd = move.at(3.0 - 1e-6);
    for (std::size_t order = 0; order < 6; ++order) {
        EXPECT_NEAR(nearStart[order], start[order], tolerance[order]) << order;
        EXPECT_NEAR(nearEnd[order], end[order], tolerance[order]) << order;
    }
    EXPECT_DOUBLE_EQ(move.at(1.5)[0], 0.5);  // halfway by symmetry
}

// Each column must be the time derivative of the one before it.
TEST(RestToRestMove, DerivativesAreTheTimeDerivatives) {
    const RestToRestMove move(0.25, -0.75, 0.8);
    const double h = 1e-5;
    for (double t = 0.05; t < 0.8; t += 0.05) {
        const auto before = move.at(t - h);
        const auto after = move.at(t + h);
        const auto here = move.at(t);
        for (std::size_t order = 0; order + 1 < 6; ++order) {
            const double centralDifference = (after[order] - before[order]) / (2 * h);
            const double scale = 1.0 + std::abs(here[order + 1]);
            EXPECT_NEAR(centralDifference, here[order + 1], 1e-5 * scale) << "t " << t << " order " << order;
        }
    }
}

// The step as typed, times k, rounded once; until and the move's end (t = 1
// here) are samples of their own where no k * step is, in time order.
TEST(RestToRestMoveSampler, SamplesAtMultiplesOfTheStepThroughUntilAndTheEnd) {
    const struct {
        const char* step;
        double until;
        std::vector<double> times;
        bool endsBeforeTheMove;
    } cases[] = {
        {"0.1", 0.3, {0, 0.1, 0.2, 0.3}, true},
        {"0.25", 1.0, {0, 0.25, 0.5, 0.75, 1}, false},
        {"0.3", 1.0, {0, 0.3, 0.6, 0.9, 1}, false},
        {"0.3", 1.5, {0, 0.3, 0.6, 0.9, 1, 1.2, 1.5}, false},
        {"0.3", 1.1, {0, 0.3, 0.6, 0.9, 1, 1.1}, false},
        {"0.3", 1.4, {0, 0.3, 0.6, 0.9, 1, 1.2, 1.4}, false},
        {"0.37", 1.5, {0, 0.37, 0.74, 1, 1.11, 1.48, 1.5}, false},
        {"1", 0.0, {0}, true},
        {"0.7", 0.69, {0, 0.69}, true},
        {"2.5", 1.0, {0, 1}, false},
        {"2.5", 6.0, {0, 1, 2.5, 5, 6}, false},
        {"0.1", 1.05, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.05}, false},
        // Within a billionth of a step of the end is the end.
        {"0.1", 1.0000000000001, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}, false},
        {"0.1", 0.9999999999999, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}, false},
    };
    const RestToRestMove move(0, 1, 1);
    for (const auto& item : cases) {
        RestToRestMoveSampler sampler(move, drive::SampleStep::fromText(item.step), item.until);
        EXPECT_EQ(sampler.sampleCount(), item.times.size()) << item.step << " " << item.until;
        EXPECT_EQ(sampler.endsBeforeTheMove(), item.endsBeforeTheMove) << item.step << " " << item.until;
        std::vector<double> times;
        TrajectorySample sample;
        while (sampler.next(sample)) {
            times.push_back(sample.t);
            EXPECT_EQ(sample.z, move.at(sample.t));
        }
        EXPECT_EQ(times, item.times) << item.step << " " << item.until;
    }
}

// A computed step (duration / 49) reaches the end only to within rounding:
// the last sample is the end itself, not a second sample an ulp from it.
TEST(RestToRestMoveSampler, ComputedStepEndsOnTheEnd) {
    const RestToRestMove move(0, 1, 1);
    const double step = 1.0 / 49;
    ASSERT_NE(49 * step, 1.0);
    RestToRestMoveSampler sampler(move, drive::SampleStep(step), 1.0);
    ASSERT_EQ(sampler.sampleCount(), 50u);
    EXPECT_EQ(sampler.sampleAt(48).t, 48 * step);
    EXPECT_EQ(sampler.sampleAt(49).t, 1.0);
}

// Where k step misses the move's end only by rounding (3 x 0.1 is not 0.3
// in doubles), that sample is the end: the move's rest is a row once, and
// no two rows lie a rounding error apart.
TEST(RestToRestMoveSampler, AGridThatMeetsTheEndButForRoundingHasItOnce) {
    const struct {
        double duration, step;
        std::uint64_t samples;
    } cases[] = {{0.3, 0.1, 4}, {0.7, 0.1, 8}, {2.1, 0.3, 8}, {0.009, 0.001, 10}, {1.1, 0.1, 12}};
    for (const auto& item : cases) {
        const RestToRestMove move(0, 1, item.duration);
        RestToRestMoveSampler sampler(move, drive::SampleStep(item.step), item.duration);
        EXPECT_EQ(sampler.sampleCount(), item.samples) << item.duration << " " << item.step;
        EXPECT_FALSE(sampler.endsBeforeTheMove());
        std::vector<TrajectorySample> samples;
        TrajectorySample sample;
        while (sampler.next(sample)) samples.push_back(sample);
        ASSERT_EQ(samples.size(), item.samples) << item.duration << " " << item.step;
        for (std::size_t k = 1; k < samples.size(); ++k) {
            EXPECT_GT(samples[k].t - samples[k - 1].t, 0.5 * item.step) << item.duration << " row " << k;
        }
        EXPECT_NEAR(samples.back().t, item.duration, 1e-12 * item.duration);
        EXPECT_EQ(samples.back().z, move.at(item.duration));
    }
}

TEST(RestToRestMoveSampler, RefusesUnusableSteps) {
    const RestToRestMove move(0, 1, 1);
    const struct {
        const char* step;
        double until;
        const char* message;
    } cases[] = {{"0", 1, "--step 0: the step must be positive"},
                 {"-0.1", 1, "--step -0.1: the step must be positive"},
                 {"inf", 1, "--step inf"},
                 {"nan", 1, "--step nan"},
                 {"0.1", -1, "--until -1: the end time must be finite and not negative"},
                 {"0.1", INFINITY, "--until inf"},
                 {"1e-300", 1e300, "too many samples"},
                 {"1e-9", 1e7, "too many samples"}};
    for (const auto& item : cases) {
        try {
            RestToRestMoveSampler sampler(move, drive::SampleStep::fromText(item.step), item.until);
            ADD_FAILURE() << "accepted " << item.step << " " << item.until;
        } catch (const drive::UserError& error) {
            EXPECT_NE(std::string(error.what()).find(item.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
