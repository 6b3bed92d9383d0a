/*
 * Turns option texts into checked values in two stages: the form is judged first and fails as a
 * UsageError, then the range, which fails as a UserError. The number readers all start from
 * numberOption and add their own bounds, while whole numbers are read apart, by from_chars.
 * moveFrom and limitsFrom build on these readers to make a whole move or a list of limits, and
 * stop at the first mistake.
 */
#include "commands/option_values.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "near_miss.h"
#include "number_text.h"
#include "user_error.h"

namespace drive {

// Judges the form alone. Whether the number is finite or in range is left to the caller, which
// knows what the option means.
double numberOption(const std::string& option, const std::string& text) {
    const auto value = parseNumber(text);
    if (!value) throw UsageError(option + ": " + inQuotes(text) + " is not a number");
    return *value;
}

double positiveOption(const std::string& option, const std::string& text) {
    const double value = numberOption(option, text);
    if (!std::isfinite(value) || !(value > 0.0)) throw UserError(option + " " + text + ": must be positive and finite");
    return value;
}

double positionOption(const std::string& option, const std::string& text) {
    const double value = numberOption(option, text);
    if (!std::isfinite(value)) throw UserError(option + " " + text + ": the position must be finite");
    return value;
}

SampleStep stepOption(const std::string& text) {
    const double value = numberOption("--step", text);
    if (!std::isfinite(value) || !(value > 0.0)) {
        throw UserError("--step " + text + ": the step must be positive and finite");
    }
    // The double above serves only to check the text; the step itself is built from the text as
    // typed.
    return SampleStep::fromText(text);
}

std::uint64_t wholeOption(const std::string& option, const std::string& text, std::uint64_t lowest,
                          std::uint64_t highest) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" leaves end short of the
    // text's end and "-3" is an invalid argument for an unsigned type. An overlong number such as
    // 99999999999999999999 still consumes all its digits, so it passes this test and is reported
    // as out of range below.
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
        throw UsageError(option + ": " + inQuotes(text) + " is not a whole number");
    }
    if (error == std::errc::result_out_of_range || value < lowest || value > highest) {
        throw UserError(option + " " + text + ": must be from " + std::to_string(lowest) + " to " +
                        std::to_string(highest));
    }
    return value;
}

unsigned threadsOption(const std::string& text) {
    constexpr std::uint64_t mostThreads = 1024;
    // The cast cannot lose anything, since wholeOption has already refused values above 1024.
    return static_cast<unsigned>(wholeOption("--threads", text, 1, mostThreads));
}

RestToRestMove moveFrom(const MoveRequest& request) {
    const double from = positionOption("--move FROM", request.from);
    const double to = positionOption("--move TO", request.to);
    const double duration = numberOption("--move DURATION", request.duration);
    if (!std::isfinite(duration) || !(duration > 0.0)) {
        throw UserError("--move DURATION " + request.duration + ": the duration must be positive and finite");
    }
    return RestToRestMove(from, to, duration);
}

Limits limitsFrom(const std::vector<std::string>& limitOptions, const std::optional<std::string>& maxError) {
    Limits limits;
    // Shared by --limit and --max-error, so both get the same duplicate and range checks. A repeat
    // is found by signal, before its value is read: `voltage=300` followed by `voltage=abc` is
    // reported as given twice.
    const auto add = [&](const std::string& option, DriveSignal signal, const std::string& valueText) {
        for (const Limit& limit : limits) {
            if (limit.signal == signal) {
                throw UsageError(option + ": the " + std::string(signalName(signal)) + " limit is given twice");
            }
        }
        const double value = numberOption(option, valueText);
        if (!std::isfinite(value) || !(value > 0.0)) {
            throw UserError(option + ": the limit must be positive and finite");
        }
        limits.push_back({signal, value});
    };
    for (const std::string& text : limitOptions) {
        const std::string option = "--limit " + inQuotes(text);
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            throw UsageError("--limit " + inQuotes(text) + " is not NAME=VALUE; write it as --limit " + text + "=VALUE");
        }
        const std::string name = text.substr(0, equals);
        const auto signal = signalNamed(name);
        // The tracking error is a signal with a name of its own, but its limit is accepted only
        // through --max-error, so here it counts as unknown.
        if (!signal || *signal == DriveSignal::trackingError) {
            const auto meant =
                nearMiss(name, {"voltage", "current", "speed", "torque", "power", "acceleration", "rms_current"});
            throw UsageError(option + ": unknown limit " + inQuotes(name) +
                             (meant ? "; did you mean " + *meant + "?" : "") +
                             " (the limits are voltage, current, speed, torque, power, acceleration and rms_current; "
                             "the tracking error's is --max-error)");
        }
        const std::string valueText = text.substr(equals + 1);
        // The name ends at the first '=', so `voltage=300,current=40` leaves "300,current=40" as
        // the value. A second '=' therefore suggests several limits in one option, and the message
        // says how to split them.
        if (valueText.find('=') != std::string::npos) {
            throw UsageError(option + ": " + inQuotes(valueText) + " is not a number; give each limit its own --limit");
        }
        add(option, *signal, valueText);
    }
    if (maxError) add("--max-error " + *maxError, DriveSignal::trackingError, *maxError);
    return limits;
}

}  // namespace drive
