// `drive-voltage run`: parameters and a trajectory in, the block's drive
// voltage for every sample out as CSV, optionally checked against the
// forward model and plotted.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace drive {

struct MoveRequest {
    std::string from, to, duration;  // as typed, parsed with the run
};

struct RunRequest {
    std::optional<std::string> parametersPath;
    std::vector<std::string> overrides;
    std::optional<std::string> inputPath;
    std::optional<MoveRequest> move;
    std::optional<std::string> step;
    std::optional<std::string> until;
    std::optional<std::string> outputPath;  // standard output when absent or "-"
    bool check = false;
    std::optional<std::string> plotPath;
    bool allowNonFinite = false;  // keep inf and nan in z..z5 and in V
    bool quiet = false;           // no progress line
    std::string mexPath;
    unsigned threads = 0;  // 0: as many as the cores this process may use
};

// Throws UserError for every mistake the user can make; writes nothing to a
// named output file unless the run succeeds as a whole.
void runCommand(const RunRequest& request);

}  // namespace drive
