// `drive-voltage sizes`: the sizes call as a user makes it at the command
// line, printed slot by slot with the slots' names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace drive {

struct SizesRequest {
    std::optional<std::string> parametersPath;
    std::vector<std::string> overrides;
    std::string mexPath;
};

void sizesCommand(const SizesRequest& request);

}  // namespace drive
