/*
 * Holds all outputs of a run and makes them final together. Adding an output examines its name,
 * refuses a file already used by the run, and opens either a temporary file or a stream. Writers
 * then use the buffered stream or a staging path. RunOutputs::commit() finishes every output
 * before it replaces the first target, so a write that fails leaves existing files as they were.
 * Outputs that go to a stream cannot be held back in this way.
 */
#include "files/run_outputs.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/descriptor_calls.h"
#include "files/output_room.h"
#include "files/path_parts.h"
#include "user_error.h"

namespace drive {
namespace {

std::string described(const std::string& role, const std::string& path, const char* standardName) {
    return path == "-" ? std::string(standardName) : role + " " + inQuotes(path);
}

}  // namespace

// The prefix is built from the members because the parameters have been moved from, so path_ and
// role_ must be initialized before it.
OutputFile::OutputFile(std::string path, std::string role)
    : path_(std::move(path)),
      role_(std::move(role)),
      prefix_("cannot write " + described(role_, path_, "standard output") + ": ") {}

OutputFile::~OutputFile() {
    // An output that has a temporary file has no stream descriptor, so nothing is flushed for it
    // here.
    if (streamFd_ < 0) return;
    // A run that failed: its stream gets what it wrote before the failure
    // whole, however much of it the buffer still held, unless that is a
    // header alone. A second failure here has nothing to add to the first.
    if (buffer_ && buffer_->pastHeader()) {
        // An exception that left the destructor would end the program.
        try {
            buffer_->flush();
        } catch (const std::exception&) {
        }
    }
    ::close(streamFd_);
}

BufferedOutput& OutputFile::stream() {
    if (!buffer_) {
        const int fd = temporary_ ? temporary_->fd() : streamFd_;
        buffer_ = std::make_unique<BufferedOutput>(fd, described(role_, path_, "standard output"));
    }
    return *buffer_;
}

// For writers that need a path instead of a descriptor. An output with its own temporary gives
// that one's path. A stream has none, so a file that only the user may read or write is made in
// the temporary folder on the first call and copied into the stream by finishWriting().
const std::string& OutputFile::stagingPath() {
    if (temporary_) return temporary_->temporaryPath();
    if (!staged_) {
        staged_ = std::make_unique<AtomicFile>(temporaryFolder() + "/drive-voltage-" + role_, 0600, prefix_);
    }
    return staged_->temporaryPath();
}

// Checks only regular files: a pipe or terminal has no size limit to compare with, and free space
// that cannot be found out is no reason to refuse. A need equal to the free space passes. A file
// about to be replaced still takes its room, since it stays until the rename.
void OutputFile::requireRoomFor(std::uint64_t bytes) const {
    const int fd = temporary_ ? temporary_->fd() : streamFd_;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    std::uint64_t free = 0;
    if (!freeBytesOf(fd, free) || bytes <= free) return;
    throw UserError(prefix_ + "it would take at least " + bytesText(bytes) + ", more than the " + bytesText(free) +
                    " free on its file system");
}

void OutputFile::copyStagedIntoStream() {
    const int source = ::open(staged_->temporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) throw UserError(prefix_ + systemMessage(errno));
    char block[1 << 16];
    while (true) {
        const ssize_t got = ::read(source, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Saved before close(), which may change errno.
            const int readError = got < 0 ? errno : 0;
            ::close(source);
            if (readError != 0) throw UserError(prefix_ + systemMessage(readError));
            return;
        }
        if (const int writeError = writeAll(streamFd_, block, static_cast<std::size_t>(got))) {
            ::close(source);
            throw UserError(prefix_ + systemMessage(writeError));
        }
    }
}

// Buffered text goes out before the staged copy, so it comes first in a stream that has both.
// Closing belongs to this step because some write errors are reported only then, and they must
// surface before any target is replaced.
void OutputFile::finishWriting() {
    if (buffer_) buffer_->flush();
    if (staged_) {
        staged_->close();
        copyStagedIntoStream();
    }
    if (temporary_) temporary_->close();
    if (const int error = closeDescriptor(streamFd_)) throw UserError(prefix_ + systemMessage(error));
}

void OutputFile::replace() {
    if (temporary_) temporary_->commit();
}

RunOutputs::RunOutputs() = default;
RunOutputs::~RunOutputs() = default;

void RunOutputs::addInput(const std::string& path, const std::string& role) {
    const auto identity = path == "-" ? identityOfDescriptor(STDIN_FILENO) : identityOfPath(path);
    // An input that cannot be looked at has no identity to compare and is left out.
    if (!identity) return;
    inputs_.push_back({path, role, *identity});
    // Outputs added earlier are checked here and later ones in add(), so a clash is found
    // whichever comes first.
    for (const auto& output : outputs_) refuseSharedFile(*output);
}

void RunOutputs::refuseSharedFile(const OutputFile& output) const {
    const FileIdentity& identity = output.identity();
    // Two outputs may both go to /dev/null or to one terminal.
    if (identity.sharable) return;
    for (const Input& input : inputs_) {
        if (identity.sameFileAs(input.identity)) {
            throw UserError(output.prefix_ + "it is the same file as the " +
                            described(input.role, input.path, "standard input"));
        }
    }
    for (const auto& other : outputs_) {
        // addInput() passes an output that is already in the list, which must not clash with
        // itself. Two new files in one folder share device and inode and differ by newName.
        if (other.get() != &output && identity.sameFileAs(other->identity())) {
            throw UserError(output.prefix_ + "it is the same file as the " +
                            described(other->role(), other->path(), "standard output"));
        }
    }
}

OutputFile& RunOutputs::add(const std::string& path, const std::string& role) {
    std::unique_ptr<OutputFile> output(new OutputFile(path, role));
    output->target_ = examineOutput(path, output->prefix_);
    // Comes before anything is opened or created, so a refused output leaves no temporary behind
    // and does not enter the list.
    refuseSharedFile(*output);
    const OutputTarget& target = output->target_;
    switch (target.kind) {
        case OutputKind::newFile:
        case OutputKind::regularFile:
            output->temporary_ = std::make_unique<AtomicFile>(target.path, target.mode, output->prefix_);
            break;
        case OutputKind::stream:
            // Opening a FIFO waits here until a reader has it open.
            output->streamFd_ = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (output->streamFd_ < 0) throw UserError(output->prefix_ + systemMessage(errno));
            break;
        case OutputKind::descriptor:
            // A copy of the descriptor shares its file position and its
            // append mode, and closing the copy leaves the original open.
            output->streamFd_ = ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 3);
            if (output->streamFd_ < 0) throw UserError(output->prefix_ + systemMessage(errno));
            break;
    }
    outputs_.push_back(std::move(output));
    // The list holds pointers, so this reference stays valid when more outputs are added.
    return *outputs_.back();
}

// Compares with the target's identity, not the temporary's. A file yet to be made carries a
// newName and so matches no descriptor. A shared terminal does count as a match here.
bool RunOutputs::anyOutputWritesTo(int fd) const {
    const auto identity = identityOfDescriptor(fd);
    if (!identity) return false;
    for (const auto& output : outputs_) {
        if (output->identity().sameFileAs(*identity)) return true;
    }
    return false;
}

void RunOutputs::commit() {
    if (committed_) return;
    // Two separate passes: if the second output runs out of disk space, the first one's target has
    // not been replaced yet.
    for (const auto& output : outputs_) output->finishWriting();
    for (const auto& output : outputs_) output->replace();
    // Set only after every step succeeded; from then on a further call does nothing.
    committed_ = true;
}

}  // namespace drive
