// Which file a name stands for, so that two names of one file (a second
// path, a hard link, a symbolic link, a descriptor) are known to be one. A
// file that does not exist yet is known by its folder and its name in it.
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace drive {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string newName;  // set for a file yet to be made; device and inode are then its folder's
    // A character device (a terminal, /dev/null) is a stream that several
    // readers and writers may share without harm.
    bool sharable = false;

    bool sameFileAs(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && newName == other.newName;
    }
};

// The existing file that stat(2) or fstat(2) described.
FileIdentity identityOf(const struct stat& info);
// The file that `path` names after following every link, or nullopt when it
// cannot be looked at (the caller's own open then says why).
std::optional<FileIdentity> identityOfPath(const std::string& path);
std::optional<FileIdentity> identityOfDescriptor(int fd);

}  // namespace drive
