// An .fmu file as an importer opens it: a zip archive, read with libzip.
#pragma once

#include <string>
#include <vector>

struct zip;

namespace fmu_test {

class FmuArchive {
public:
    explicit FmuArchive(const std::string& path);  // throws std::runtime_error
    ~FmuArchive();
    FmuArchive(const FmuArchive&) = delete;
    FmuArchive& operator=(const FmuArchive&) = delete;

    std::vector<std::string> entryNames() const;
    std::string read(const std::string& name) const;  // throws when absent
    // Writes every entry below folder, creating the folders on the way.
    void extractTo(const std::string& folder) const;

private:
    ::zip* archive_;
    std::string path_;
};

}  // namespace fmu_test
