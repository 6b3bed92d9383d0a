// --saturate voltage=V: an amplifier that clips the block's V at +-V before
// it reaches the plant.
#pragma once

#include <optional>
#include <string>

namespace drive {

// The level in volts, or none when the option was not given. A text not of
// the form voltage=NUMBER is a UsageError, a level that is not positive and
// finite a UserError.
std::optional<double> saturationFrom(const std::optional<std::string>& text);

}  // namespace drive
