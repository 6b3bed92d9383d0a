#include "files/descriptor_calls.h"

#include <cerrno>
#include <unistd.h>

namespace drive {

int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int closeDescriptor(int& fd) {
    if (fd < 0) return 0;
    const int result = ::close(fd);
    fd = -1;
    // On Linux an interrupted close has still closed the descriptor, and
    // trying again could close one that another thread has just opened.
    return result != 0 && errno != EINTR ? errno : 0;
}

}  // namespace drive
