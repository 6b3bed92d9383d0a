#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "number_text.h"
#include "sample_grid.h"
#include "sample_step.h"

namespace {

using drive::SampleGrid;
using drive::SampleStep;

double parsed(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// k * step rounded once, against the decimal text of the exact product:
// a step of `units` times 10^exponent gives k * units times 10^exponent.
TEST(SampleStep, TimesAreTheNearestDoublesToTheExactProducts) {
    const struct {
        const char* text;
        std::uint64_t units;
        int exponent;
    } steps[] = {{"0.001", 1, -3}, {"1e-3", 1, -3}, {"0.0010", 1, -3}, {"+0.009", 9, -3},
                 {"0.37", 37, -2}, {"0.3", 3, -1},  {"2.5E-1", 25, -2}, {"1.6e-3", 16, -4},
                 {"7", 7, 0},      {"1e-30", 1, -30}, {"3e25", 3, 25}};
    for (const auto& step : steps) {
        const SampleStep sampleStep = SampleStep::fromText(step.text);
        EXPECT_EQ(sampleStep.value(), drive::parseNumber(step.text)) << step.text;
        for (std::uint64_t k = 0; k <= 20000; ++k) {
            const double expected = parsed(std::to_string(k * step.units) + "e" + std::to_string(step.exponent));
            ASSERT_EQ(sampleStep.timeAt(k), expected) << step.text << " k = " << k;
        }
    }
}

// Past the exact integers of a double, or with more digits than fit a
// 64-bit integer, the product is still rounded once.
TEST(SampleStep, LongProductsAreRoundedOnce) {
    const struct {
        const char* text;
        std::uint64_t k;
        const char* product;
    } cases[] = {
        {"0.001", 9007199254740991, "9007199254740.991"},
        {"0.123456789012345678901", 7, "0.864197523086419752307"},
        {"12345678901234567890123", 3, "37037036703703703670369"},
        // The double nearest 0.1 is not the step the user means.
        {"0.1", 3, "0.3"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(SampleStep::fromText(item.text).timeAt(item.k), parsed(item.product)) << item.text;
    }
}

TEST(SampleStep, OtherSpellingsAreTheirDoubles) {
    EXPECT_EQ(SampleStep::fromText("inf").value(), INFINITY);
    EXPECT_EQ(SampleStep(0.1).timeAt(3), 3 * 0.1);
    EXPECT_TRUE(std::isnan(SampleStep::fromText("0.1s").value()));
    EXPECT_EQ(SampleStep::fromText("1.6").timesPowerOfTen(-3).timeAt(1000), 1.6);
    EXPECT_EQ(SampleStep::fromText("1.6").timesPowerOfTen(-3).value(), 0.0016);
}

// A duration's thousandth is the step a report states: its shortest text,
// read back, gives the same times. Where the duration's own text allows, it
// is that text times 10^-3 (0.00012 for 0.12 s, not 0.12 / 1000).
TEST(SampleStep, AThousandthIsTheStepItsTextStates) {
    const struct {
        double duration;
        const char* decimal;  // the thousandth's exact decimal, or null for duration / 1000
    } cases[] = {{0.12, "0.00012"}, {1.2, "0.0012"}, {3.3, "0.0033"}, {2.4000000000000004, nullptr},
                 {1.1553477268282513, nullptr}, {0.1 + 0.2, nullptr}, {1e-300, "1e-303"}, {7.0, "0.007"}};
    for (const auto& c : cases) {
        const SampleStep step = SampleStep::thousandthOf(c.duration);
        const SampleStep stated = SampleStep::fromText(drive::numberText(step.value()));
        const SampleStep expected = c.decimal ? SampleStep::fromText(c.decimal) : SampleStep(c.duration / 1000.0);
        for (std::uint64_t k = 0; k <= 5000; ++k) {
            ASSERT_EQ(step.timeAt(k), stated.timeAt(k)) << c.duration << " k = " << k;
            if (c.decimal) {
                ASSERT_EQ(step.timeAt(k), expected.timeAt(k)) << c.duration << " k = " << k;
            } else {
                ASSERT_EQ(step.value(), expected.value()) << c.duration;
            }
        }
    }
}

// The stops a profile's segments would give: each is a time of its own,
// taking the place of a grid time it lies within a billionth of a step of;
// stops beyond until are not sampled.
TEST(SampleGrid, StopsAreTimesInOrder) {
    const struct {
        double until;
        std::vector<double> stops;
        std::vector<double> times;
    } cases[] = {
        {1.0, {0.9, 0.3, 0.5}, {0, 0.25, 0.3, 0.5, 0.75, 0.9, 1}},
        {1.0, {0.3, 2.0}, {0, 0.25, 0.3, 0.5, 0.75, 1}},
        {0.6, {0.5 + 1e-12, 0.6}, {0, 0.25, 0.5 + 1e-12, 0.6}},
        {0.2, {}, {0, 0.2}},
        {0.0, {}, {0}},
        {-0.0, {0.3}, {0}},
    };
    for (const auto& item : cases) {
        const SampleGrid grid(SampleStep::fromText("0.25"), item.until, item.stops);
        std::vector<double> times;
        for (std::uint64_t index = 0; index < grid.size(); ++index) times.push_back(grid.timeAt(index));
        EXPECT_EQ(times, item.times) << item.until;
        for (std::size_t index = 0; index < times.size(); ++index) {
            EXPECT_EQ(grid.countThrough(times[index]), index + 1);
            EXPECT_FALSE(std::signbit(times[index])) << item.until << " index " << index;
        }
        EXPECT_FALSE(std::signbit(grid.end())) << item.until;
        EXPECT_EQ(grid.countThrough(-1.0), 0u);
    }
}

}  // namespace

namespace {

// A step far longer than the motion: t = 0, every stop and until stay times
// of their own, however small they are beside a billionth of the step.
TEST(SampleGrid, AHugeStepKeepsZeroTheStopsAndUntil) {
    const struct {
        const char* step;
        double until;
        std::vector<double> stops;
        std::vector<double> times;
    } cases[] = {
        {"1e10", 1.0, {1.0}, {0, 1}},
        {"1e10", 5.0, {1.0}, {0, 1, 5}},
        {"1e9", 3.0, {1.2, 1.5, 2.8, 3.0}, {0, 1.2, 1.5, 2.8, 3}},
        {"1e-3", 1e-15, {1e-15}, {0, 1e-15}},
        {"1e-3", 2e-3, {1e-15, 2e-15}, {0, 1e-15, 2e-15, 1e-3, 2e-3}},
    };
    for (const auto& item : cases) {
        const SampleGrid grid(SampleStep::fromText(item.step), item.until, item.stops);
        std::vector<double> times;
        for (std::uint64_t index = 0; index < grid.size(); ++index) times.push_back(grid.timeAt(index));
        EXPECT_EQ(times, item.times) << item.step << " up to " << item.until;
        EXPECT_EQ(grid.end(), item.until) << item.step;
    }
}

}  // namespace

namespace {

// Stops nearer one another, or to until, than two billionths of a step are
// still times of their own; a grid time within a billionth of a step of
// several goes to the first, and none is sampled twice.
TEST(SampleGrid, NearbyStopsAreAllTimesOfTheirOwn) {
    const struct {
        double until;
        std::vector<double> stops;
        std::vector<double> times;
    } cases[] = {
        // A move's end just short of a grid time, until just past it.
        {0.5000000002, {0.4999999998}, {0, 0.25, 0.4999999998, 0.5000000002}},
        // A tiny segment after a join on the grid, and one between two.
        {1.0, {0.5, 0.5 + 1e-11}, {0, 0.25, 0.5, 0.5 + 1e-11, 0.75, 1}},
        {1.0, {0.5 - 1e-11, 0.5 + 1e-11}, {0, 0.25, 0.5 - 1e-11, 0.5 + 1e-11, 0.75, 1}},
        {1.0, {0.3, 0.3 + 1e-12, 0.3 + 2e-12}, {0, 0.25, 0.3, 0.3 + 1e-12, 0.3 + 2e-12, 0.5, 0.75, 1}},
        // Several within a landing of until: until goes to the nearest.
        {1.4999999999 + 1.2e-12, {1.4999999999, 1.4999999999 + 1e-12, 1.4999999999 + 2e-12},
         {0, 0.25, 0.5, 0.75, 1, 1.25, 1.4999999999, 1.4999999999 + 1e-12}},
        {1.0, {1.0, 1.0 + 1e-11}, {0, 0.25, 0.5, 0.75, 1}},
        {1.0 + 2e-10, {1.0, 1.0 + 2e-10, 1.0 + 4e-10}, {0, 0.25, 0.5, 0.75, 1, 1.0 + 2e-10}},
    };
    for (const auto& item : cases) {
        const SampleGrid grid(SampleStep::fromText("0.25"), item.until, item.stops);
        std::vector<double> times;
        for (std::uint64_t index = 0; index < grid.size(); ++index) times.push_back(grid.timeAt(index));
        EXPECT_EQ(times, item.times) << item.until;
        EXPECT_EQ(grid.end(), item.times.back()) << item.until;
        for (std::size_t index = 0; index < times.size(); ++index) {
            EXPECT_EQ(grid.countThrough(times[index]), index + 1) << item.until;
        }
    }
}

}  // namespace
