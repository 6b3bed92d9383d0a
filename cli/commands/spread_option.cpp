/*
 * Reads the --vary texts into parameter variations, checks them against the block's values, and
 * writes a variation back as text. Parsing comes first and needs no parameter values;
 * requireUsableSpreads then needs the loaded ones, because whether a spread is usable can depend
 * on the value it surrounds. Percentages are stored as fractions, so code that reads a size must
 * look at its unit too.
 */
#include "commands/spread_option.h"

#include <cmath>

#include "near_miss.h"
#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

// Kept as text, not as a char, because the sign takes more than one byte in UTF-8.
constexpr std::string_view plusMinus = "\u00b1";
constexpr std::string_view forms = "NAME=PCT%, NAME=\u00b1ABS, NAME=normal:PCT% or NAME=normal:ABS";

// Shortens the view only on a match, so a failed try leaves the text ready for the next one.
bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A malformed spread is a usage mistake; a well-formed one out of range is
// bad input.
ParameterVariation variationFrom(const std::string& text) {
    const std::string option = "--vary " + inQuotes(text);
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        throw UsageError(option + " is not " + std::string(forms) + "; write it as --vary " + text + "=PCT%");
    }
    const std::string name = text.substr(0, equals);
    const auto index = parameterIndex(name);
    // xic has an index like the others but is refused here, and the list of near misses leaves it
    // out so that it is never suggested.
    if (!index || name == "xic") {
        const auto meant = nearMiss(name, {"R", "L", "K", "J", "dvrot", "m", "dvtrans", "cgear", "i", "cbreak", "x0"});
        throw UsageError(option + ": " + inQuotes(name) + " is not a parameter of the plant" +
                         (meant ? "; did you mean " + *meant + "?" : "") +
                         " (R, L, K, J, dvrot, m, dvtrans, cgear, i, cbreak, x0)");
    }
    ParameterVariation variation;
    variation.parameter = *index;
    std::string_view spread = std::string_view(text).substr(equals + 1);
    // The prefix comes off first, then a sign, then the percent mark. For m=normal:5% that leaves
    // "5" with the normal shape and the percent flag set.
    if (consume(spread, "normal:")) variation.shape = SpreadShape::normal;
    // "+-" for a keyboard without the sign.
    const bool signed_ = consume(spread, plusMinus) || consume(spread, "+-");
    const bool percent = spread.ends_with('%');
    if (percent) spread.remove_suffix(1);
    // A sign marks a uniform absolute spread, so m=±5% and m=normal:±5 are both refused.
    if (signed_ && (percent || variation.shape == SpreadShape::normal)) {
        throw UsageError(option + " is not " + std::string(forms));
    }
    // A bare m=5 could mean 5% or ±5, so the message offers both spellings instead of choosing
    // one. After normal: a bare number is accepted as absolute.
    if (!signed_ && !percent && variation.shape == SpreadShape::uniform) {
        throw UsageError(option + " is not " + std::string(forms) + "; write it as --vary " + text + "% or --vary " +
                         name + "=" + std::string(plusMinus) + text.substr(equals + 1));
    }
    variation.unit = percent ? SpreadUnit::fraction : SpreadUnit::absolute;

    const auto size = parseNumber(spread);
    if (!size) throw UsageError(option + ": " + inQuotes(std::string(spread)) + " is not a number");
    // Zero passes; infinity, nan and negative sizes do not.
    if (!std::isfinite(*size) || *size < 0.0) {
        throw UserError(option + ": the spread must be finite and not negative");
    }
    // 5% is stored as 0.05, while ±5 stays 5.
    variation.size = percent ? *size / 100.0 : *size;
    return variation;
}

}  // namespace

// Keeps the order in which the options were given and stops at the first bad one. An empty list is
// an error, not a run without variation.
std::vector<ParameterVariation> variationsFrom(const std::vector<std::string>& texts) {
    if (texts.empty()) {
        throw UsageError("robust: give at least one --vary NAME=PCT%, say --vary m=5%");
    }
    std::vector<ParameterVariation> variations;
    for (const std::string& text : texts) {
        const ParameterVariation variation = variationFrom(text);
        // Compares parameters, not spreads: m=5% followed by m=±1 is refused, as one parameter can
        // have just one spread.
        for (const ParameterVariation& earlier : variations) {
            if (earlier.parameter == variation.parameter) {
                throw UsageError("--vary " + inQuotes(text) + ": " +
                                std::string(parameterNames[variation.parameter]) + " is varied twice");
            }
        }
        variations.push_back(variation);
    }
    return variations;
}

void requireUsableSpreads(const std::vector<ParameterVariation>& variations, const DriveParameters& block) {
    for (const ParameterVariation& variation : variations) {
        // An empty text means the spread suits the block's value; the first one that does not ends
        // the check.
        const std::string problem = spreadProblem(variation, block.byIndex(variation.parameter));
        if (problem.empty()) continue;
        throw UserError("--vary " + std::string(parameterNames[variation.parameter]) + "=" + spreadText(variation) +
                        ": " + problem);
    }
}

// Writes the forms that variationFrom reads: a uniform 0.05 fraction gives 5%, a uniform absolute
// 0.1 gives ±0.1. A normal spread takes its prefix and no sign, since the parser refuses the two
// together.
std::string spreadText(const ParameterVariation& variation) {
    const bool percent = variation.unit == SpreadUnit::fraction;
    const std::string size = numberText(percent ? spreadPercent(variation) : variation.size) + (percent ? "%" : "");
    if (variation.shape == SpreadShape::normal) return "normal:" + size;
    return percent ? size : std::string(plusMinus) + size;
}

}  // namespace drive
