#include "files/output_target.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_parts.h"
#include "user_error.h"

namespace drive {
namespace {

constexpr int linkHopLimit = 40;  // as the kernel's own limit for a path

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// /dev/stdout, /dev/fd/N, /proc/self/fd/N and their kin are links into this
// process's own descriptor table: the folder they end in is /proc/PID/fd
// (or a thread's /proc/PID/task/TID/fd) of this very process.
int descriptorNamedBy(const std::string& path) {
    const std::string name = nameOf(path);
    if (!allDigits(name) || name.size() > 9) return -1;
    char folder[PATH_MAX];
    if (::realpath(folderOf(path).c_str(), folder) == nullptr) return -1;
    const std::string process = "/proc/" + std::to_string(::getpid());
    const std::string resolved = folder;
    const bool ownTable = resolved == process + "/fd" ||
                          (resolved.rfind(process + "/task/", 0) == 0 && resolved.ends_with("/fd"));
    return ownTable ? std::stoi(name) : -1;
}

mode_t creationMode() {
    // umask can only be read by setting it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

OutputTarget throughDescriptor(int fd, const std::string& prefix) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) throw UserError(prefix + systemMessage(errno));
    if ((flags & O_ACCMODE) == O_RDONLY) throw UserError(prefix + "the descriptor is open for reading only");
    OutputTarget target;
    target.kind = OutputKind::descriptor;
    target.descriptor = fd;
    target.identity = *identityOfDescriptor(fd);
    return target;
}

// The name as the kernel would reach it, each link in the last component
// followed by hand, so that a dangling link yields the file to create.
std::string followLinks(const std::string& path, const std::string& prefix, int& descriptor) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        descriptor = descriptorNamedBy(current);
        if (descriptor >= 0) return current;
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        if (hops == linkHopLimit) throw UserError(prefix + systemMessage(ELOOP));
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0) throw UserError(prefix + systemMessage(errno));
        const std::string next(target, static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : folderOf(current) + "/" + next;
    }
}

}  // namespace

OutputTarget examineOutput(const std::string& path, const std::string& prefix) {
    if (path == "-") return throughDescriptor(STDOUT_FILENO, prefix);
    if (path.empty()) throw UserError(prefix + "the file name is empty");

    int descriptor = -1;
    const std::string resolved = followLinks(path, prefix, descriptor);
    if (descriptor >= 0) return throughDescriptor(descriptor, prefix);

    OutputTarget target;
    target.path = resolved;
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) {
        if (errno != ENOENT) throw UserError(prefix + systemMessage(errno));
        if (path.back() == '/') throw UserError(prefix + "names a directory");
        struct stat folder {};
        if (::stat(folderOf(resolved).c_str(), &folder) != 0) throw UserError(prefix + systemMessage(errno));
        if (!S_ISDIR(folder.st_mode)) throw UserError(prefix + systemMessage(ENOTDIR));
        target.kind = OutputKind::newFile;
        target.mode = creationMode();
        target.identity = FileIdentity{folder.st_dev, folder.st_ino, nameOf(resolved), false};
        return target;
    }
    if (S_ISDIR(info.st_mode)) throw UserError(prefix + "is a directory");
    target.identity = identityOf(info);
    if (S_ISREG(info.st_mode)) {
        // May the user write it? Ask open(2) itself (without truncating), so
        // that the answer is the one a plain write would get: read-only for
        // a user, writable for root, refused on a read-only mount.
        const int probe = ::open(resolved.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) throw UserError(prefix + systemMessage(errno));
        ::close(probe);
        target.kind = OutputKind::regularFile;
        target.mode = info.st_mode & 0777;
        return target;
    }
    target.kind = OutputKind::stream;
    return target;
}

}  // namespace drive
