#include "files/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "files/pending_removal.h"
#include "user_error.h"

namespace drive {
namespace {

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t creationMode() {
    // umask can only be read by setting it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

AtomicFile::AtomicFile(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {
    const std::string prefix = "cannot write " + what_ + " " + inQuotes(path_) + ": ";
    if (path_.empty()) throw UserError("cannot write " + what_ + ": the file name is empty");
    if (path_.back() == '/') throw UserError(prefix + "names a directory");
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        throw UserError(prefix + "is a directory");
    }
    const std::string name = baseNameOf(path_);
    std::string pattern = directoryOf(path_) + "/." + name + ".partial-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) throw UserError(prefix + systemMessage(errno));
    temporaryPath_ = buffer.data();
    cleanupSlot_ = registerPendingRemoval(temporaryPath_.c_str(), false);
    ::fchmod(fd_, creationMode());
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::closeDescriptor() {
    if (fd_ < 0) return;
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR) {
        throw UserError("cannot write " + what_ + " " + inQuotes(path_) + ": " + systemMessage(errno));
    }
}

void AtomicFile::commit() {
    closeDescriptor();
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        throw UserError("cannot write " + what_ + " " + inQuotes(path_) + ": " + systemMessage(errno));
    }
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
