#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>

#include "number_text.h"

namespace {

using drive::NumberParse;

TEST(NumberText, EveryDoubleReadsBackToItsBits) {
    std::mt19937_64 random(20261222);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  233.375,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::nextafter(1.0, 2.0)};
    for (int index = 0; index < 200000; ++index) {
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const double value : values) {
        char text[drive::maxNumberChars];
        char* end = drive::writeNumber(text, value);
        ASSERT_LE(static_cast<std::size_t>(end - text), drive::maxNumberChars);
        double back = 0.0;
        ASSERT_EQ(drive::parseNumber(text, end, back), NumberParse::ok) << std::string(text, end);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value))
            << std::string(text, end);
    }
}

TEST(NumberText, NonFiniteValuesAreSpeltOut) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(drive::numberText(infinity), "inf");
    EXPECT_EQ(drive::numberText(-infinity), "-inf");
    EXPECT_EQ(drive::numberText(quiet), "nan");
    EXPECT_EQ(drive::numberText(-quiet), "nan");
    EXPECT_EQ(drive::parseNumber("inf"), infinity);
    EXPECT_EQ(drive::parseNumber("-inf"), -infinity);
    EXPECT_TRUE(std::isnan(drive::parseNumber("nan").value()));
}

struct ParseCase {
    const char* text;
    NumberParse expected;
    double value;
};

TEST(NumberText, ParsesWholeFieldsOnly) {
    const double infinity = std::numeric_limits<double>::infinity();
    const ParseCase cases[] = {
        {"1", NumberParse::ok, 1.0},           {"+1.5", NumberParse::ok, 1.5},
        {"-2e-3", NumberParse::ok, -2e-3},     {"1E3", NumberParse::ok, 1000.0},
        {".5", NumberParse::ok, 0.5},          {"5.", NumberParse::ok, 5.0},
        {"INF", NumberParse::ok, infinity},    {"Infinity", NumberParse::ok, infinity},
        {"+inf", NumberParse::ok, infinity},   {"", NumberParse::notANumber, 0},
        {"+", NumberParse::notANumber, 0},     {"-", NumberParse::notANumber, 0},
        {"+-1", NumberParse::notANumber, 0},   {"1.5x", NumberParse::notANumber, 0},
        {" 1", NumberParse::notANumber, 0},    {"1 ", NumberParse::notANumber, 0},
        {"0x10", NumberParse::notANumber, 0},  {"1,5", NumberParse::notANumber, 0},
        {"e5", NumberParse::notANumber, 0},    {"1e400", NumberParse::outOfRange, 0},
        {"-1e400", NumberParse::outOfRange, 0}};
    for (const ParseCase& item : cases) {
        const std::string text = item.text;
        double value = 0.0;
        EXPECT_EQ(drive::parseNumber(text.data(), text.data() + text.size(), value), item.expected) << text;
        if (item.expected == NumberParse::ok) {
            EXPECT_EQ(value, item.value) << text;
        }
    }
}

}  // namespace
