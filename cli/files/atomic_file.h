// A file that appears whole or not at all. Where the folder's file system
// offers it, the content goes to an unnamed file in that folder (O_TMPFILE),
// which has no name to leave behind even when the process is killed; closing
// links it in under a temporary name, and commit renames that over the final
// name. Elsewhere the temporary is named beside the final name from the
// start. Either way a named temporary is removed on every way out, including
// SIGINT, SIGTERM and SIGHUP.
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
    // A name by which another program can write the content: the unnamed
    // file as this process holds it open (/proc/PID/fd/N), or the named
    // temporary.
    const std::string& temporaryPath();

    // Closes the temporary file (an unnamed one gets its temporary name
    // first); throws when the system reports a late write error.
    void close();
    // Renames the closed temporary to its final name.
    void commit();

private:
    void createNamed(mode_t mode);
    void linkUnnamed();
    void discard() noexcept;

    std::string path_;
    std::string prefix_;
    std::string temporaryPath_;  // the named temporary, once there is one
    std::string holderPath_;     // /proc/PID/fd/N of the unnamed file
    bool unnamed_ = false;
    int fd_ = -1;
    int cleanupSlot_ = -1;
    bool committed_ = false;
};

}  // namespace drive
