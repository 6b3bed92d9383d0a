// Doubles as text that reads back to the same bits: the shortest decimal that
// round-trips, with inf, -inf and nan spelt out; and, for people rather than
// programs, a double rounded to a few significant figures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drive {

// Room that writeNumber needs: it writes at most 24 characters
// ("-2.2250738585072014e-308" and kin) but moves digits into place with
// copies of fixed size that reach further.
inline constexpr std::size_t maxNumberChars = 40;

// Writes value at out and returns the end; out must have maxNumberChars free.
char* writeNumber(char* out, double value) noexcept;

std::string numberText(double value);

// printf's %.<digits>g, digits 1 to 17: "1.15534773" for 9 digits,
// "0.0185949" for 6, and inf, -inf and nan (never "-nan") as printf spells them.
std::string significantFigures(double value, int digits);

// A figure the program computed (a duration, a peak), in a message, as the
// check's reports print it: "1.05534995". What the user typed is echoed
// with numberText instead, so that it reads as it was written.
inline std::string reportedFigure(double value) {
    return significantFigures(value, 9);
}

enum class NumberParse { ok, notANumber, outOfRange };

// Reads a number that fills [first, last) exactly. Accepts what writeNumber
// writes, a leading '+', and inf/infinity/nan in any case.
NumberParse parseNumber(const char* first, const char* last, double& value) noexcept;

std::optional<double> parseNumber(std::string_view text) noexcept;

}  // namespace drive
