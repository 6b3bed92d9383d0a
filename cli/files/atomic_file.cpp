#include "files/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "files/descriptor_calls.h"
#include "files/pending_removal.h"
#include "files/path_parts.h"
#include "user_error.h"

namespace drive {
namespace {

std::string temporaryPattern(const std::string& path) {
    return folderOf(path) + "/." + nameOf(path) + ".partial-XXXXXX";
}

// A fresh name from the pattern that no file has yet, for linkat.
std::string unusedName(const std::string& pattern) {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return {};
    ::close(fd);
    ::unlink(buffer.data());
    return buffer.data();
}

std::string descriptorLink(pid_t process, int fd) {
    return "/proc/" + std::to_string(process) + "/fd/" + std::to_string(fd);
}

}  // namespace

AtomicFile::AtomicFile(std::string path, mode_t mode, std::string prefix)
    : path_(std::move(path)), prefix_(std::move(prefix)) {
    // The unnamed file is linked in through /proc; without it, a name from the start.
    fd_ = ::open(folderOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0 && ::access(descriptorLink(::getpid(), fd_).c_str(), F_OK) == 0) {
        unnamed_ = true;
        // O_TMPFILE applies the umask; a replacement keeps the bits it was asked to.
        ::fchmod(fd_, mode);
        return;
    }
    if (fd_ >= 0) ::close(fd_);
    createNamed(mode);
}

void AtomicFile::createNamed(mode_t mode) {
    const std::string pattern = temporaryPattern(path_);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) throw UserError(prefix_ + systemMessage(errno));
    temporaryPath_ = buffer.data();
    cleanupSlot_ = registerPendingRemoval(temporaryPath_.c_str(), false);
    ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

const std::string& AtomicFile::temporaryPath() {
    if (!unnamed_) return temporaryPath_;
    if (holderPath_.empty()) holderPath_ = descriptorLink(::getpid(), fd_);
    return holderPath_;
}

// The unnamed file gets its name in the folder through the process's link
// to it; the name is found free just before and the link fails rather than
// replace a file that took it meanwhile.
void AtomicFile::linkUnnamed() {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = unusedName(temporaryPattern(path_));
        if (name.empty()) throw UserError(prefix_ + systemMessage(errno));
        if (::linkat(AT_FDCWD, descriptorLink(::getpid(), fd_).c_str(), AT_FDCWD, name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            temporaryPath_ = std::move(name);
            cleanupSlot_ = registerPendingRemoval(temporaryPath_.c_str(), false);
            unnamed_ = false;
            return;
        }
        if (errno != EEXIST) throw UserError(prefix_ + systemMessage(errno));
    }
    throw UserError(prefix_ + systemMessage(EEXIST));
}

void AtomicFile::close() {
    if (fd_ < 0) return;
    if (unnamed_) linkUnnamed();
    if (const int error = closeDescriptor(fd_)) throw UserError(prefix_ + systemMessage(error));
}

void AtomicFile::commit() {
    close();
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) throw UserError(prefix_ + systemMessage(errno));
    committed_ = true;
    releasePendingRemoval(cleanupSlot_);
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
    releasePendingRemoval(cleanupSlot_);
}

}  // namespace drive
