#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dragonbox/dragonbox.h>
#include <system_error>

namespace drive {
namespace {

__extension__ typedef unsigned __int128 Unsigned128;

// The integer that a double holds, in full: what printf's %.0f writes, and
// so what to_chars writes for a large whole number in plain form, where the
// shortest digits padded with zeros would be a different number.
char* putWholeNumber(char* out, double magnitude) {
    int binaryExponent = 0;
    const double fraction = std::frexp(magnitude, &binaryExponent);  // magnitude = fraction * 2^binaryExponent
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = binaryExponent - 53;
    if (shift <= 0) return std::to_chars(out, out + 20, mantissa >> -shift).ptr;
    Unsigned128 value = static_cast<Unsigned128>(mantissa) << shift;
    char reversed[40];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

constexpr std::uint64_t powersOfTen[20] = {1ull,
                                           10ull,
                                           100ull,
                                           1000ull,
                                           10000ull,
                                           100000ull,
                                           1000000ull,
                                           10000000ull,
                                           100000000ull,
                                           1000000000ull,
                                           10000000000ull,
                                           100000000000ull,
                                           1000000000000ull,
                                           10000000000000ull,
                                           100000000000000ull,
                                           1000000000000000ull,
                                           10000000000000000ull,
                                           100000000000000000ull,
                                           1000000000000000000ull,
                                           10000000000000000000ull};

int digitCount(std::uint64_t value) {
    const int bits = 64 - __builtin_clzll(value | 1);
    const int estimate = (bits * 1233) >> 12;  // floor(bits * log10(2)), one short at most
    return estimate + (value >= powersOfTen[estimate] ? 1 : 0);
}

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void putPair(char* out, std::uint32_t pair) { std::memcpy(out, digitPairs + 2 * pair, 2); }

// Exactly eight digits, the four pairs apart from each other.
void putEight(char* out, std::uint32_t value) {
    const std::uint32_t high = value / 10000;
    const std::uint32_t low = value % 10000;
    putPair(out, high / 100);
    putPair(out + 2, high % 100);
    putPair(out + 4, low / 100);
    putPair(out + 6, low % 100);
}

// The `count` digits of a value below 10^9, ending at out + count.
void putFew(char* out, int count, std::uint32_t value) {
    char* cursor = out + count;
    while (value >= 100) {
        cursor -= 2;
        putPair(cursor, value % 100);
        value /= 100;
    }
    if (value >= 10) {
        putPair(cursor - 2, value);
    } else {
        cursor[-1] = static_cast<char>('0' + value);
    }
}

// The `count` digits of value (at most 17), from out on, in blocks of eight
// where they fill them, so that the pairs do not wait for each other.
void putDigits(char* out, int count, std::uint64_t value) {
    if (count <= 8) {
        putFew(out, count, static_cast<std::uint32_t>(value));
        return;
    }
    const std::uint64_t high = value / 100000000;
    const auto low = static_cast<std::uint32_t>(value - high * 100000000);
    putEight(out + count - 8, low);
    if (count == 16) {
        putEight(out, static_cast<std::uint32_t>(high));
    } else if (count == 17) {
        const std::uint64_t top = high / 100000000;
        out[0] = static_cast<char>('0' + top);
        putEight(out + 1, static_cast<std::uint32_t>(high - top * 100000000));
    } else {
        putFew(out, count - 8, static_cast<std::uint32_t>(high));
    }
}

// significand * 10^exponent (the significand without trailing zeros) laid
// out as std::to_chars lays out the shortest form: plain or with an
// exponent, whichever is shorter, plain on a tie. Copies of fixed size move
// the digits into place, so out needs maxNumberChars of room.
char* putShortest(char* out, double value, bool negative, std::uint64_t significand, int exponent) {
    const int count = digitCount(significand);
    const int scientificExponent = exponent + count - 1;
    const int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (magnitude < 100 ? 2 : 3);
    const int plainLength = exponent >= 0              ? count + exponent
                            : scientificExponent >= 0 ? count + 1
                                                      : count + 1 - scientificExponent;
    char digits[40];
    putDigits(digits, count, significand);
    if (negative) *out++ = '-';
    if (plainLength <= scientificLength) {
        if (exponent >= 0) return putWholeNumber(out, std::fabs(value));
        if (scientificExponent >= 0) {
            // Point inside: the whole part, the point, at most 16 more digits.
            const int whole = scientificExponent + 1;
            std::memcpy(out, digits, 16);
            std::memcpy(out + whole + 1, digits + whole, 16);
            out[whole] = '.';
            return out + count + 1;
        }
        // 0.000ddd: the shorter form has at most three zeros after the point.
        const int zeros = -scientificExponent - 1;
        std::memcpy(out, "0.000", 5);
        std::memcpy(out + 2 + zeros, digits, 24);
        return out + 2 + zeros + count;
    }
    out[0] = digits[0];
    out[1] = '.';
    std::memcpy(out + 2, digits + 1, 16);
    out += count > 1 ? count + 1 : 1;
    *out++ = 'e';
    *out++ = scientificExponent < 0 ? '-' : '+';
    if (magnitude >= 100) {
        *out++ = static_cast<char>('0' + magnitude / 100);
        putPair(out, static_cast<std::uint32_t>(magnitude % 100));
    } else {
        putPair(out, static_cast<std::uint32_t>(magnitude));
    }
    return out + 2;
}

}  // namespace

char* writeNumber(char* out, double value) noexcept {
    // to_chars would write the sign of a NaN; the column only needs to say
    // that there was none.
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    if (std::isinf(value) || value == 0.0) return std::to_chars(out, out + maxNumberChars, value).ptr;
    // The shortest digits that read back to the value, and the closest of
    // them, as to_chars finds them, but several times faster.
    const auto decimal = jkj::dragonbox::to_decimal(value);
    return putShortest(out, value, decimal.is_negative, decimal.significand, decimal.exponent);
}

std::string numberText(double value) {
    char text[maxNumberChars];
    return std::string(text, writeNumber(text, value));
}

std::string significantFigures(double value, int digits) {
    char text[40];
    // A nan's sign bit means nothing: printf would spell some "-nan".
    std::snprintf(text, sizeof text, "%.*g", digits, std::isnan(value) ? std::fabs(value) : value);
    return text;
}

NumberParse parseNumber(const char* first, const char* last, double& value) noexcept {
    if (first != last && *first == '+') {
        ++first;
        // "+-1" and "++1" are not numbers.
        if (first != last && (*first == '-' || *first == '+')) return NumberParse::notANumber;
    }
    if (first == last) return NumberParse::notANumber;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) return NumberParse::outOfRange;
    if (error != std::errc{} || end != last) return NumberParse::notANumber;
    return NumberParse::ok;
}

std::optional<double> parseNumber(std::string_view text) noexcept {
    double value = 0.0;
    if (parseNumber(text.data(), text.data() + text.size(), value) != NumberParse::ok) {
        return std::nullopt;
    }
    return value;
}

}  // namespace drive
