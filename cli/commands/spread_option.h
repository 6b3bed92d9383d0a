// --vary as the robustness study reads it: NAME=PCT% and NAME=±ABS (uniform,
// relative or absolute), NAME=normal:PCT% and NAME=normal:ABS (a standard
// deviation). Each mistake is a UserError naming the option as typed.
#pragma once

#include <string>
#include <vector>

#include "drive_parameters.h"
#include "parameter_spread.h"

namespace drive {

// The spreads as typed, each parameter at most once; at least one.
std::vector<ParameterVariation> variationsFrom(const std::vector<std::string>& texts);

// Refuses a spread that could take a parameter to zero or change its sign,
// which only the block's values can tell.
void requireUsableSpreads(const std::vector<ParameterVariation>& variations, const DriveParameters& block);

// How a spread reads back to the user: "±10 %", "±0.002", "normal σ 2 %".
std::string spreadText(const ParameterVariation& variation);

}  // namespace drive
