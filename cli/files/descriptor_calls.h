// The calls on a descriptor whose failure ends a run: writing a piece whole,
// and closing, where a file system may report a write it had deferred. Each
// gives back 0 or the errno, so that every caller words the failure in its
// own message.
#pragma once

#include <cstddef>

namespace drive {

// Writes all `size` bytes, however many calls that takes.
int writeAll(int fd, const char* data, std::size_t size);
// Closes `fd` unless it is negative (closed already), and sets it to -1
// either way, since the descriptor is gone even when close reports a failure.
int closeDescriptor(int& fd);

}  // namespace drive
