// Loading a MEX file with the system loader and finding its entry.
#pragma once

#include <stdexcept>
#include <string>

#include "mex_entry.h"

namespace platform {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MexModule {
public:
    // Throws LoadError with a one-line reason when the file is missing, is
    // not a loadable shared object or exports no mexFunction.
    explicit MexModule(const std::string& path);
    ~MexModule();
    MexModule(const MexModule&) = delete;
    MexModule& operator=(const MexModule&) = delete;

    MexFunction entry() const { return entry_; }
    const std::string& path() const { return path_; }
    // The file's base name without directory and extension: the name under
    // which the platform knows the S-function.
    std::string baseName() const;

private:
    std::string path_;
    void* handle_ = nullptr;
    MexFunction entry_ = nullptr;
};

}  // namespace platform
