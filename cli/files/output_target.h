// What an output name stands for, looked at before anything is written, and
// so how the output must be written without destroying what the user owns:
//   a new name or a regular file: a temporary file beside it, renamed over it
//     when the run is done (a symbolic link is followed and kept; its target
//     is what gets replaced);
//   a device or a FIFO: opened and written in place, never renamed over;
//   an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or "-"):
//     written through that descriptor, so that a shell's >> appends and a
//     pipe gets the stream.
#pragma once

#include <string>
#include <sys/types.h>

#include "files/file_identity.h"

namespace drive {

enum class OutputKind { newFile, regularFile, stream, descriptor };

struct OutputTarget {
    OutputKind kind = OutputKind::newFile;
    // The file to create or replace (every link followed) for newFile and
    // regularFile, the node to open for stream.
    std::string path;
    int descriptor = -1;  // for descriptor: the open descriptor to write through
    mode_t mode = 0;      // permission bits that a replacement keeps
    FileIdentity identity;
};

// "-" is standard output. Throws UserError, starting with `prefix`, for a
// folder, a link loop, a missing folder, or an existing file that open(2)
// refuses to open for writing.
OutputTarget examineOutput(const std::string& path, const std::string& prefix);

}  // namespace drive
