#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace drive {

char* writeNumber(char* out, double value) noexcept {
    // to_chars would write the sign of a NaN; the column only needs to say
    // that there was none.
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    return std::to_chars(out, out + maxNumberChars, value).ptr;
}

std::string numberText(double value) {
    char text[maxNumberChars];
    return std::string(text, writeNumber(text, value));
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
