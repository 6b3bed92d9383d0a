/*
 * Loads a MEX shared library and resolves its mexFunction, throwing LoadError if either step
 * fails; the entry pointer stays usable only while the MexModule that holds the library handle
 * lives.
 */
#include "mex_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw LoadError("cannot load MEX file '" + path + "': " + reason);
}

}  // namespace

MexModule::MexModule(const std::string& path) : path_(path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path_, error);
    if (!fs::exists(status)) {
        refuse(path_, "no such file");
    }
    if (fs::is_directory(status)) {
        refuse(path_, "it is a directory");
    }
    // A name without a slash would make dlopen search the library path.
    fs::path absolute = fs::absolute(path_, error);
    const std::string openPath = error ? path_ : absolute.string();

    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of during a later entry call; RTLD_LOCAL
    // keeps one module's symbols from resolving another's.
    handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        refuse(path_, reason != nullptr ? reason : "the system loader refused it");
    }
    dlerror();
    void* symbol = dlsym(handle_, "mexFunction");
    if (symbol == nullptr) {
        // A throwing constructor never reaches the destructor, so the handle must be closed before
        // refuse.
        dlclose(handle_);
        handle_ = nullptr;
        refuse(path_, "it exports no mexFunction");
    }
    entry_ = reinterpret_cast<MexFunction>(symbol);
}

MexModule::~MexModule() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

// Drops the directory and only the last extension: dir/a.b.mexa64 gives a.b.
std::string MexModule::baseName() const { return std::filesystem::path(path_).stem().string(); }

}  // namespace platform
