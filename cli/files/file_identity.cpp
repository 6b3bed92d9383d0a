/*
 * Each lookup, by path or by open descriptor, fills a stat record and hands it to identityOf for
 * the device and inode pair; a failed system call gives nullopt.
 */
#include "files/file_identity.h"

#include <sys/stat.h>

namespace drive {

FileIdentity identityOf(const struct stat& info) {
    return FileIdentity{info.st_dev, info.st_ino, {}, S_ISCHR(info.st_mode)};
}

std::optional<FileIdentity> identityOfPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identityOf(info);
}

std::optional<FileIdentity> identityOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return identityOf(info);
}

}  // namespace drive
