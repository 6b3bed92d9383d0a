/*
 * Holds the number writer and reader to two promises: a double written as text reads back to the
 * same bits, and both routines agree with the standard library's conversions on many random and
 * hand-picked values. The larger tests first gather a list of inputs and then run every entry
 * through both sides. The random engines have fixed seeds, so a failing input turns up again on
 * the next run. The smaller tests pin down by table what is particular to this code: the spelling
 * of infinities and NaN, rounding to a number of significant figures, and which fields count as a
 * number.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

#include "number_reading.h"
#include "number_text.h"

namespace {

using drive::NumberParse;

// The comparison is on bits, because == would accept 0.0 for -0.0 and so miss a lost sign.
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
    // Random 64-bit patterns spread over all exponents, subnormals included, where a uniform
    // distribution over a range would hardly ever give tiny values. Infinities and NaNs are left
    // out, since the sign and payload of a NaN need not survive as text.
    for (int index = 0; index < 200000; ++index) {
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const double value : values) {
        char text[drive::maxNumberChars];
        char* end = drive::writeNumber(text, value);
        // 24 is the longest shortest form a double can need: in -2.2250738585072014e-308, a sign,
        // 17 digits, a point and the five characters of e-308.
        ASSERT_LE(static_cast<std::size_t>(end - text), 24u);
        double back = 0.0;
        ASSERT_EQ(drive::parseNumber(text, end, back), NumberParse::ok) << std::string(text, end);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value))
            << std::string(text, end);
    }
}

// The writer finds its digits its own way but must write, byte for byte,
// what std::to_chars writes: random bit patterns over every exponent, the
// numbers of a trajectory, and the places where the plain and the exponent
// form swap (powers of ten and their neighbours, integers, long runs of
// nines).
TEST(NumberText, WritesWhatToCharsWrites) {
    std::mt19937_64 random(77);
    std::vector<double> values = {1e15, 1e16, 1e17, 1e21, 1e22, 1e23, 123456789012345680.0, 0.0001, 0.00001,
                                  9007199254740993.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                  0.30000000000000004, 100, 1234567, 0.5, 2.5e-5, 9.999999999999999e22};
    // The range runs past both ends of double on purpose: 10^-325 becomes 0 and its upper
    // neighbour the smallest subnormal, while 10^309 becomes infinity and its lower neighbour the
    // largest finite double.
    for (int power = -325; power <= 309; ++power) {
        const double exact = std::pow(10.0, power);
        for (const double near : {exact, std::nextafter(exact, 0.0), std::nextafter(exact, std::numeric_limits<double>::infinity())}) {
            values.push_back(near);
            values.push_back(near * 1.5);
            values.push_back(near * 9.999999);
        }
    }
    // Steps through 1, 4, 13, 40 and so on up to 88573; the factor 1e10 then gives integers that
    // end in a long run of zeros.
    for (std::uint64_t integer = 1; integer < 100000; integer = integer * 3 + 1) {
        values.push_back(static_cast<double>(integer));
        values.push_back(static_cast<double>(integer) * 1e10);
    }
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int index = 0; index < 300000; ++index) {
        values.push_back(std::bit_cast<double>(random()));
        values.push_back(normal(random) * std::pow(10.0, static_cast<double>(index % 40) - 20.0));
    }
    for (const double value : values) {
        // Only NaN is skipped; infinities stay in. std::to_chars may write the sign of a NaN,
        // while numberText is expected to give plain nan for either sign.
        if (std::isnan(value)) continue;
        for (const double signedValue : {value, -value}) {
            char ours[drive::maxNumberChars];
            char theirs[drive::maxNumberChars];
            const std::string_view written(ours, static_cast<std::size_t>(drive::writeNumber(ours, signedValue) - ours));
            const std::string_view expected(
                theirs, static_cast<std::size_t>(std::to_chars(theirs, theirs + sizeof theirs, signedValue).ptr - theirs));
            // The message shows the bits as an integer, from which the failing double can be
            // rebuilt exactly.
            ASSERT_EQ(written, expected) << std::bit_cast<std::uint64_t>(signedValue);
        }
    }
}

// readNumber takes its own way through plain decimals and must give what
// std::from_chars gives, to the bit, the end and the error: numbers written
// every way a file may hold them, near-halfway decimals between two
// doubles, and strings of number characters at random.
TEST(NumberText, ReadsWhatFromCharsReads) {
    std::mt19937_64 random(1234);
    std::vector<std::string> texts = {"0", "-0", "00.000e5", ".5", "-.5", "5.", "1.e5", "1e", "1e+", "1E-5", "e5",
                                      "-", "--1", "+1", ".", "1e400", "1e-400", "4.9e-324", "2e-324", "inf",
                                      "-nan", "1e0000000000000000000000000000000000001", "0x1p3",
                                      "123456789012345678901234", "1.7976931348623158e308", "9007199254740993"};
    // Adds one value in several spellings: shortest, 17 significant digits, scientific with 0 to
    // 19 decimals, and fixed with 0 to 24.
    const auto add = [&](double value) {
        char text[64];
        texts.emplace_back(text, std::to_chars(text, text + sizeof text, value).ptr);
        texts.emplace_back(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr);
        texts.emplace_back(text, std::to_chars(text, text + sizeof text, value, std::chars_format::scientific,
                                               static_cast<int>(random() % 20)).ptr);
        // The bounds keep the fixed form inside the buffer: a sign, 30 digits, a point and 24
        // decimals make 56 of the 64 characters, whereas 1e308 would need 309 digits. NaN fails
        // both comparisons and is left out too.
        if (std::fabs(value) < 1e30 && std::fabs(value) > 1e-30) {
            texts.emplace_back(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                                   static_cast<int>(random() % 25)).ptr);
        }
        // Padding that changes nothing: leading zeros, trailing zeros, and
        // what follows the number.
        std::string shortest(text, std::to_chars(text, text + sizeof text, value).ptr);
        // For example, 2.5 becomes 0002.5000,x, but 25 becomes 00025,x, because zeros appended
        // without a point would make it a larger number.
        texts.push_back("000" + shortest + (shortest.find('.') == std::string::npos ? "" : "000") + ",x");
    };
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int index = 0; index < 100000; ++index) {
        add(std::bit_cast<double>(random()));
        // The shift clears the sign bit and the top exponent bit, so the value is never negative
        // and lies below 2.
        add(normal(random) * std::pow(10.0, static_cast<double>(index % 50) - 25.0));
        // The decimal nearest to the middle between two doubles, to 19 digits.
        const double low = std::bit_cast<double>(random() >> 2);
        if (std::isfinite(low)) {
            const long double middle =
                (static_cast<long double>(low) + static_cast<long double>(std::nextafter(low, 1e300))) / 2;
            char text[64];
            // Here the second argument is the length that snprintf returns, not an end pointer as
            // in the lambda above.
            texts.emplace_back(text, std::snprintf(text, sizeof text, "%.18Le", middle));
        }
    }
    const std::string alphabet = "0123456789.eE+-";
    for (int index = 0; index < 100000; ++index) {
        std::string text(1 + random() % 24, '0');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        // std::from_chars leaves its output untouched on an error, so both start from the same
        // unlikely value: a reader that stores something before it fails is caught by the bit
        // comparison.
        double ours = -123.25;
        double theirs = -123.25;
        const auto read = drive::readNumber(text.data(), text.data() + text.size(), ours);
        const auto expected = std::from_chars(text.data(), text.data() + text.size(), theirs);
        ASSERT_EQ(read.ec, expected.ec) << text;
        ASSERT_EQ(read.ptr, expected.ptr) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(theirs)) << text;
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

// The expected texts follow printf's %g: 1234567 to 4 figures has exponent 6, not below 4, and so
// takes the exponent form, while 0.00115534773, with exponent -3, stays plain.
TEST(NumberText, SignificantFiguresAsPrintfRoundsThem) {
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int digits;
        const char* expected;
    } cases[] = {
        {1.155347734, 9, "1.15534773"},
        {0.0185949123, 6, "0.0185949"},
        {29.99995, 4, "30"},        // rounds up, and drops the trailing zeros
        {0.00115534773, 9, "0.00115534773"},
        {2.41496e-11, 6, "2.41496e-11"},
        {1234567.0, 4, "1.235e+06"},
        {-0.005, 4, "-0.005"},
        {-1.7976931348623157e308, 17, "-1.7976931348623157e+308"},
        {infinity, 9, "inf"},
        {-infinity, 6, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 6, "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), 9, "nan"},  // the sign of a sum that overflowed
    };
    for (const auto& c : cases) EXPECT_EQ(drive::significantFigures(c.value, c.digits), c.expected) << c.expected;
}

// The value counts only where the expected result is ok; the other rows carry 0 as a filler.
struct ParseCase {
    const char* text;
    NumberParse expected;
    double value;
};

// Unlike std::from_chars, parseNumber takes one leading plus, but it refuses blanks and anything
// left over after the number: 0x10 is no number here, although its first character alone would
// read as 0.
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
