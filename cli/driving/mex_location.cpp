/*
 * Builds two candidate paths from the running executable's folder and picks one by which file
 * exists.
 */
#include "driving/mex_location.h"

#include <climits>
#include <filesystem>
#include <unistd.h>

namespace drive {

std::string defaultMexPath() {
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    // Without the executable's path the bare file name is returned, and no place is checked.
    if (length <= 0) return blockMexFileName;
    const std::string path(executable, static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return blockMexFileName;
    const std::string programFolder = path.substr(0, slash + 1);
    const std::string beside = programFolder + blockMexFileName;
    const std::string installed =
        (std::filesystem::path(programFolder) / DRIVE_VOLTAGE_INSTALLED_MEX_DIR / blockMexFileName)
            .lexically_normal()
            .string();
    // The installed file is taken only when the one beside the program is missing; where both
    // exist, the one beside wins.
    if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) return installed;
    return beside;
}

}  // namespace drive
