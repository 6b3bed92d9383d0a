/*
 * Turns the text of --saturate into a voltage level, passing an absent option through as no level.
 * The text is split at its first equals sign, the name is checked before the number is read, and
 * the range comes last, so the user hears of the earliest mistake.
 */
#include "commands/saturation_option.h"

#include <cctype>
#include <cmath>

#include "commands/option_values.h"
#include "near_miss.h"
#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

constexpr const char* form = "--saturate voltage=V, the amplifier's level in volts";

// volts=, v=, Vmax=: a user who wrote a name of the voltage meant it.
bool namesAVoltage(const std::string& name) {
    // Decides only whether the error adds a hint; the name is refused either way. The cast matters
    // because tolower is undefined for negative char values.
    return nearMiss(name, {"voltage"}) || (!name.empty() && std::tolower(static_cast<unsigned char>(name[0])) == 'v');
}

}  // namespace

std::optional<double> saturationFrom(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string option = "--saturate " + inQuotes(*text);
    const auto equals = text->find('=');
    if (equals == std::string::npos) {
        throw UsageError(option + " is not NAME=VALUE; write it as " + form);
    }
    const std::string name = text->substr(0, equals);
    if (name != "voltage") {
        throw UsageError(option + ": unknown saturation " + inQuotes(name) +
                         (namesAVoltage(name) ? "; did you mean voltage?" : "") + " (the amplifier clips its voltage: " +
                         form + ")");
    }
    // Everything after the first equals sign counts as the number: voltage=24 hands over "24",
    // voltage=1=2 hands over "1=2".
    const double level = numberOption(option, text->substr(equals + 1));
    if (!std::isfinite(level) || !(level > 0.0)) {
        throw UserError(option + ": the amplifier's level must be positive and finite");
    }
    return level;
}

}  // namespace drive
