// The block's parameters as the user gives them: a JSON object file and
// NAME=VALUE overrides.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drive_parameters.h"

namespace drive {

// Values from a JSON object file (when given) with NAME=VALUE overrides
// applied in order; every one of the twelve must end up set. Throws
// UserError naming the file, line and column, or the parameter.
DriveParameters loadParameters(const std::optional<std::string>& jsonPath,
                               const std::vector<std::string>& overrides);

}  // namespace drive
