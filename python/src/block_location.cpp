#include "block_location.h"

#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "driving/mex_location.h"

namespace pybinding {
namespace {

// Any object of this module: its address tells the loader which file we are.
const char moduleAnchor = 0;

std::filesystem::path moduleFolder() {
    Dl_info info{};
    if (dladdr(&moduleAnchor, &info) == 0 || info.dli_fname == nullptr) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

bool present(const std::filesystem::path& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string defaultBlockMexPath() {
    const std::filesystem::path folder = moduleFolder();
    const std::filesystem::path beside = folder / drive::blockMexFileName;
    const std::filesystem::path installed =
        (folder / PELMARO_PYTHON_INSTALLED_MEX_DIR / drive::blockMexFileName).lexically_normal();
    if (!present(beside) && present(installed)) return installed.string();
    return beside.string();
}

void makePlatformGlobal() {
    // Already loaded as the module's dependency: this only widens its scope.
    if (dlopen("libmexplatform.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD) == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error(std::string("the platform library is not loaded: ") +
                                 (reason != nullptr ? reason : "unknown reason"));
    }
}

}  // namespace pybinding
