// Where the files that every command reads and writes besides its own are,
// as the user named them.
#pragma once

#include <optional>
#include <string>

namespace drive {

struct CommandFilePaths {
    std::optional<std::string> parameters;
    std::string mex;
    std::optional<std::string> csv;  // standard output when absent or "-"
    std::optional<std::string> plot;
    std::optional<std::string> report;
};

}  // namespace drive
