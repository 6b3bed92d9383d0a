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

AtomicFile::AtomicFile(std::string path, mode_t mode, std::string prefix)
    : path_(std::move(path)), prefix_(std::move(prefix)) {
    std::string pattern = folderOf(path_) + "/." + nameOf(path_) + ".partial-XXXXXX";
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

void AtomicFile::close() {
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
