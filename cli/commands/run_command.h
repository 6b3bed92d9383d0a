// `drive-voltage run`: parameters and a trajectory in, the block's drive
// voltage for every sample out as CSV, optionally checked against the
// forward model and plotted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_file_paths.h"
#include "commands/option_values.h"

namespace drive {

struct RunRequest {
    CommandFilePaths files;
    std::vector<std::string> overrides;
    std::optional<std::string> inputPath;
    std::optional<MoveRequest> move;
    std::optional<std::string> profilePath;  // a motion profile, JSON
    std::optional<std::string> step;
    std::optional<std::string> until;
    bool check = false;
    bool signals = false;  // x,I,omega,error columns from the check
    std::vector<std::string> limits;  // NAME=VALUE, as typed
    std::optional<std::string> maxError;
    std::optional<std::string> plantPath;  // the forward model's own parameters
    std::vector<std::string> plantOverrides;
    std::optional<std::string> hold;  // a table's V between samples: "linear" or "zero"
    std::optional<std::string> saturate;  // voltage=V: the plant behind an amplifier that clips at +-V
    bool allowNonFinite = false;  // keep inf and nan in z..z5 and in V
    bool quiet = false;           // no progress line
    unsigned threads = 0;  // 0: as many as the cores this process may use
};

// Throws UserError for every mistake the user can make; writes nothing to a
// named output file unless the run succeeds as a whole.
void runCommand(const RunRequest& request);

}  // namespace drive
