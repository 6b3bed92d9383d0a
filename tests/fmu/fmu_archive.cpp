/*
 * Reads a zip archive through one libzip handle, opened read-only by the constructor and held
 * until the destructor. extractTo builds on the other two methods, writing what read returns for
 * each name that entryNames lists. Failures to open, find, read or write throw std::runtime_error.
 */
#include "fmu_archive.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fmu_test {

FmuArchive::FmuArchive(const std::string& path) : path_(path) {
    int error = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive_ == nullptr) throw std::runtime_error(path + ": not a zip archive (libzip error " + std::to_string(error) + ")");
}

FmuArchive::~FmuArchive() {
    // Closes without writing anything back, which suits an archive that is only read.
    zip_discard(archive_);
}

std::vector<std::string> FmuArchive::entryNames() const {
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t k = 0; k < count; ++k) names.emplace_back(zip_get_name(archive_, static_cast<zip_uint64_t>(k), 0));
    return names;
}

std::string FmuArchive::read(const std::string& name) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive_, name.c_str(), 0, &stat) != 0) throw std::runtime_error(path_ + ": no entry " + name);
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive_, name.c_str(), 0), zip_fclose);
    if (!file) throw std::runtime_error(path_ + ": cannot open " + name);
    std::string content(static_cast<size_t>(stat.size), '\0');
    // stat.size is the uncompressed size, so a short read counts as a failure, as does the -1 that
    // libzip returns on an error.
    if (zip_fread(file.get(), content.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
        throw std::runtime_error(path_ + ": cannot read " + name);
    }
    return content;
}

void FmuArchive::extractTo(const std::string& folder) const {
    for (const std::string& name : entryNames()) {
        // Names ending in a slash are folders; those that hold files are created from the file's
        // path.
        if (name.empty() || name.back() == '/') continue;
        const std::filesystem::path target = std::filesystem::path(folder) / name;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary);
        out << read(name);
        if (!out) throw std::runtime_error("cannot write " + target.string());
    }
}

}  // namespace fmu_test
