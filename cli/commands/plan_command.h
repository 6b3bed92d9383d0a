// `drive-voltage plan`: the shortest duration of the built-in move that keeps
// the drive within its limits, and the move at that duration, written as
// `run --check` writes a move; or the shortest durations of a profile's moves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_file_paths.h"

namespace drive {

struct PlanRequest {
    CommandFilePaths files;
    std::vector<std::string> overrides;
    std::optional<std::pair<std::string, std::string>> move;  // FROM TO as typed
    std::optional<std::string> profilePath;  // a motion profile to plan instead
    std::vector<std::string> limits;   // NAME=VALUE
    std::optional<std::string> maxError;
    std::optional<std::string> step;   // default: the duration / 1000
    std::optional<std::string> until;  // the run's end, when after the move's
    std::optional<std::string> plantPath;  // the forward model's own parameters
    std::vector<std::string> plantOverrides;
    std::optional<std::string> threads;  // default: the machine's cores
    bool quiet = false;                // no progress line
};

// Throws UserError for every mistake the user can make, and LimitsExceeded
// (with no output written) when no duration works.
void planCommand(const PlanRequest& request);

}  // namespace drive
