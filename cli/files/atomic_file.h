// A file that appears whole or not at all: it is written as a temporary file
// beside its final name and renamed over it once complete. Until then the
// temporary is removed on every way out, including SIGINT, SIGTERM and SIGHUP.
#pragma once

#include <string>
#include <sys/types.h>

namespace drive {

class AtomicFile {
public:
    // `path` is the final name (no link in its last component); the file gets
    // the permission bits `mode`. Throws UserError, starting with `prefix`,
    // when the folder takes no new file.
    AtomicFile(std::string path, mode_t mode, std::string prefix);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const { return fd_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Closes the temporary file; throws when the system reports a late
    // write error.
    void close();
    // Renames the closed temporary to its final name.
    void commit();

private:
    void discard() noexcept;

    std::string path_;
    std::string prefix_;
    std::string temporaryPath_;
    int fd_ = -1;
    int cleanupSlot_ = -1;
    bool committed_ = false;
};

}  // namespace drive
