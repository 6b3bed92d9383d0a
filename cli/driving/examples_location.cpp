/*
 * Tries the installed folder, then the source's, and takes the first whose params.json can be
 * read.
 */
#include "driving/examples_location.h"

#include <climits>
#include <filesystem>
#include <unistd.h>

namespace drive {

std::optional<std::string> examplesFolder() {
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    // readlink adds no terminating zero, so the string is built from the length; a failure gives
    // -1 and goes on to the source folder.
    if (length > 0) {
        const std::filesystem::path program(std::string(executable, static_cast<std::size_t>(length)));
        const auto installed = (program.parent_path() / DRIVE_VOLTAGE_INSTALLED_EXAMPLES_DIR).lexically_normal();
        if (::access((installed / "params.json").c_str(), R_OK) == 0) return installed.string();
    }
    const std::string source = DRIVE_VOLTAGE_SOURCE_EXAMPLES_DIR;
    if (::access((source + "/params.json").c_str(), R_OK) == 0) return source;
    return std::nullopt;
}

}  // namespace drive
