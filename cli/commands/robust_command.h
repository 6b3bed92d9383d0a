// `drive-voltage robust`: a Monte Carlo study of plants whose parameters
// differ from the block's by a few percent, each driven by the block's
// voltage for the move, the profile or the table: what the parameter errors cost in tracking error,
// current and speed, and how often the limits break.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_file_paths.h"
#include "commands/option_values.h"

namespace drive {

struct RobustRequest {
    CommandFilePaths files;
    std::vector<std::string> overrides;
    // The trajectory: one of the three.
    std::optional<MoveRequest> move;
    std::optional<std::string> profilePath;
    std::optional<std::string> inputPath;
    std::optional<std::string> step;   // default: the duration / 1000
    std::optional<std::string> until;  // default: the duration
    std::vector<std::string> vary;     // NAME=PCT%
    std::string samples;
    std::string seed;
    std::optional<std::string> threads;  // default: the machine's cores
    std::vector<std::string> limits;
    std::optional<std::string> maxError;
    std::optional<std::string> saturate;  // voltage=V: the plants behind an amplifier that clips at +-V
    bool quiet = false;  // no progress line
};

// Throws UserError for every mistake the user can make, and LimitsExceeded
// (after writing every output) when a sample breaks a limit.
void robustCommand(const RobustRequest& request);

}  // namespace drive
