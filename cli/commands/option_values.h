// Option values as the commands read them: numbers as typed, the built-in
// move, the limits. Each mistake names the option: a text not of the
// option's form (not a number, no '=', an unknown name, a limit given twice)
// is a UsageError, a well-formed value out of its range a UserError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive_limits.h"
#include "rest_to_rest_move.h"
#include "sample_step.h"

namespace drive {

struct MoveRequest {
    std::string from, to, duration;  // as typed, parsed with the run
};

double numberOption(const std::string& option, const std::string& text);
// A number that must be positive and finite.
double positiveOption(const std::string& option, const std::string& text);
double positionOption(const std::string& option, const std::string& text);

// A whole number in [lowest, highest], as decimal digits.
// The time between samples as typed: positive and finite.
SampleStep stepOption(const std::string& text);

std::uint64_t wholeOption(const std::string& option, const std::string& text, std::uint64_t lowest,
                          std::uint64_t highest);

// --threads K, from 1 to 1024.
unsigned threadsOption(const std::string& text);

RestToRestMove moveFrom(const MoveRequest& request);

// The limits --limit takes, for the commands' help.
inline constexpr const char* limitNamesHelp =
    "voltage=V, current=A, speed=RAD_PER_S, torque=NM (K I), power=W (|V I|), acceleration=M_PER_S2 (of the mass) "
    "or rms_current=A (over the run)";

// --limit voltage=V, current=A, speed=RAD_PER_S (each at most once) and
// --max-error METRES, as limits.
Limits limitsFrom(const std::vector<std::string>& limitOptions, const std::optional<std::string>& maxError);

}  // namespace drive
