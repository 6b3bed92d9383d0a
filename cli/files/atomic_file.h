// A file that appears whole or not at all: it is written as a temporary file
// beside its final name and renamed over it once complete. Until then the
// temporary is removed on every way out, including SIGINT, SIGTERM and SIGHUP.
#pragma once

#include <string>

namespace drive {

class AtomicFile {
public:
    // Throws UserError when the directory of `path` cannot take a new file or
    // `path` is a directory. `what` names the file's role in messages.
    AtomicFile(std::string path, std::string what);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Closes the temporary file (optionally handing it to someone else to
    // fill first) and renames it to its final name.
    void commit();
    // Closes the descriptor but keeps the temporary, for a writer that opens
    // the temporary path itself.
    void closeDescriptor();

private:
    void discard() noexcept;

    std::string path_;
    std::string what_;
    std::string temporaryPath_;
    int fd_ = -1;
    int cleanupSlot_ = -1;
    bool committed_ = false;
};

}  // namespace drive
