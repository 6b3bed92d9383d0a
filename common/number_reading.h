// std::from_chars for doubles, with a quicker way through the numbers a
// trajectory holds: plain decimals of at most 19 significant digits, with or
// without an exponent, that come out as normal doubles. Their digits are
// gathered here and turned into the double by fast_float's exact algorithm
// (Eisel-Lemire); everything else (inf, nan, more digits, results that
// overflow, underflow or are subnormal, and the rare case that algorithm
// declines) goes to std::from_chars itself. The result is from_chars's in
// every case: value, end and error.
#pragma once

#include <charconv>
#include <cstdint>
#include <fast_float/fast_float.h>

namespace drive {

namespace number_reading {

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Appends the digits from cursor on to `mantissa`, eight at a time where it
// can.
inline const char* takeDigits(const char* cursor, const char* last, std::uint64_t& mantissa) {
    while (last - cursor >= 8 && fast_float::is_made_of_eight_digits_fast(cursor)) {
        mantissa = mantissa * 100000000 + fast_float::parse_eight_digits_unrolled(cursor);
        cursor += 8;
    }
    while (cursor != last && isDigit(*cursor)) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*cursor - '0');
        ++cursor;
    }
    return cursor;
}

}  // namespace number_reading

[[gnu::always_inline]] inline std::from_chars_result readNumber(const char* first, const char* last, double& value) {
    using namespace number_reading;
    const char* cursor = first;
    const bool negative = cursor != last && *cursor == '-';
    cursor += negative ? 1 : 0;

    // Leading zeros count for nothing; the significant digits go into the
    // mantissa, the number of those after the point into the exponent.
    const char* digitsStart = cursor;
    while (cursor != last && *cursor == '0') ++cursor;
    std::uint64_t mantissa = 0;
    const char* significantStart = cursor;
    cursor = takeDigits(cursor, last, mantissa);
    std::int64_t significantDigits = cursor - significantStart;
    bool anyDigit = cursor != digitsStart;
    std::int64_t exponent = 0;
    if (cursor != last && *cursor == '.') {
        ++cursor;
        const char* fractionStart = cursor;
        if (significantDigits == 0) {
            while (cursor != last && *cursor == '0') ++cursor;
        }
        const char* fractionSignificant = cursor;
        cursor = takeDigits(cursor, last, mantissa);
        significantDigits += cursor - fractionSignificant;
        exponent = -(cursor - fractionStart);
        anyDigit = anyDigit || cursor != fractionStart;
    }
    if (!anyDigit || significantDigits > 19) return std::from_chars(first, last, value);
    if (cursor != last && (*cursor == 'e' || *cursor == 'E')) {
        const char* exponentCursor = cursor + 1;
        bool exponentNegative = false;
        if (exponentCursor != last && (*exponentCursor == '-' || *exponentCursor == '+')) {
            exponentNegative = *exponentCursor == '-';
            ++exponentCursor;
        }
        // "1e" and "1e+" end before the 'e': from_chars knows how.
        if (exponentCursor == last || !isDigit(*exponentCursor)) return std::from_chars(first, last, value);
        std::int64_t written = 0;
        while (exponentCursor != last && isDigit(*exponentCursor)) {
            // Beyond any double's range already; more digits change nothing.
            if (written < 100000) written = written * 10 + (*exponentCursor - '0');
            ++exponentCursor;
        }
        exponent += exponentNegative ? -written : written;
        cursor = exponentCursor;
    }
    if (mantissa == 0) {
        value = negative ? -0.0 : 0.0;
        return {cursor, std::errc{}};
    }
    const fast_float::adjusted_mantissa binary =
        fast_float::compute_float<fast_float::binary_format<double>>(exponent, mantissa);
    if (binary.power2 <= 0 || binary.power2 >= fast_float::binary_format<double>::infinite_power()) {
        return std::from_chars(first, last, value);
    }
    fast_float::to_float(negative, binary, value);
    return {cursor, std::errc{}};
}

}  // namespace drive
