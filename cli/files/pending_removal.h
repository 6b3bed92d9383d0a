// Temporary paths that a fatal signal must not leave behind. Registration is
// done by the main thread; the handler only calls unlink/rmdir, which are
// async-signal-safe.
#pragma once

namespace drive {

// Returns a slot for release(), or -1 when every slot is taken (the file is
// then merely not cleaned up on a signal).
int registerPendingRemoval(const char* path, bool isDirectory) noexcept;
void releasePendingRemoval(int slot) noexcept;

}  // namespace drive
