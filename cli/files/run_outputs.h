// The outputs of one run of a command: every file it writes (CSV, plot,
// report, ...), delivered together at the end or not at all.
//
//     RunOutputs outputs;
//     outputs.addInput(request.inputPath, "trajectory");  // every file the run reads
//     OutputFile& csv = outputs.add(request.files.csv.value_or("-"), "output");
//     OutputFile& plot = outputs.add(*request.files.plot, "plot");
//     ... csv.stream().write(...);            // content written as it comes
//     ... gnuplot fills plot.stagingPath();   // content made by another program
//     outputs.commit();                       // the last step of a good run
//
// Each output is checked when it is added, before the run does any work: it
// may not be a folder, nor a file the user may not write, nor one of the
// run's inputs or another of its outputs (compared by device and inode, so a
// second path, a hard or symbolic link count as the same file). What a name
// may stand for and how each kind is written is in output_target.h: a regular
// file or a new name is written to a temporary beside it, which commit()
// renames over it; a device, a FIFO or an open descriptor is written in place
// as a stream, and is never renamed over.
//
// When the run fails (an exception, or the RunOutputs going out of scope
// without commit) every temporary is removed, so nothing the user owns has
// changed. The one exception is a stream: what went to it as the run went
// cannot be taken back, and what still waited in its buffer goes out too,
// but for a table's header with no row after it (content made by name
// still waits for commit()).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "files/buffered_output.h"
#include "files/file_identity.h"
#include "files/output_target.h"

namespace drive {

class OutputFile {
public:
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where content goes as it is made; write errors (a full disk, /dev/full)
    // throw UserError naming the output.
    BufferedOutput& stream();
    // A file name for a program that writes the content itself by name; the
    // file is taken as the whole content at commit. Use either this or
    // stream() for one output, not both.
    const std::string& stagingPath();

    // Throws UserError, with both sizes, when `bytes` would not fit on the
    // file system of a regular file (a new one, one to be replaced, or a
    // standard output that is one); devices and pipes take anything.
    void requireRoomFor(std::uint64_t bytes) const;

    const std::string& path() const { return path_; }   // as the user gave it
    const std::string& role() const { return role_; }   // "output", "plot", ...
    const FileIdentity& identity() const { return target_.identity; }

private:
    friend class RunOutputs;
    OutputFile(std::string path, std::string role);

    void finishWriting();  // first phase of commit: every byte out, every file closed
    void replace();        // second phase: the temporary renamed over its target
    void copyStagedIntoStream();

    std::string path_;
    std::string role_;
    std::string prefix_;  // "cannot write output \"...\": "
    OutputTarget target_;
    std::unique_ptr<AtomicFile> temporary_;  // for a new name or a regular file
    int streamFd_ = -1;                      // for a stream or a descriptor: owned
    std::unique_ptr<BufferedOutput> buffer_;
    std::unique_ptr<AtomicFile> staged_;     // content made by name for a stream
};

class RunOutputs {
public:
    RunOutputs();
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // A file the run reads ("-" for standard input); no output may be it.
    // `role` names it in messages ("trajectory", "parameters", ...). A name
    // that cannot be looked at is left for its reader to report.
    void addInput(const std::string& path, const std::string& role);
    // An output ("-" for standard output), checked and opened at once; the
    // reference stays valid for the life of the RunOutputs. Throws UserError
    // ("cannot write plot \"p.png\": ...") when it cannot be written.
    OutputFile& add(const std::string& path, const std::string& role);

    // Whether some output writes to the same file as the descriptor (say
    // standard output, for where a report may go).
    bool anyOutputWritesTo(int fd) const;

    // Writes out everything, closes every file, then renames each temporary
    // over its target. Throws UserError on a write error (then nothing has
    // been renamed).
    void commit();

private:
    struct Input {
        std::string path;
        std::string role;
        FileIdentity identity;
    };
    void refuseSharedFile(const OutputFile& output) const;

    std::vector<Input> inputs_;
    std::vector<std::unique_ptr<OutputFile>> outputs_;
    bool committed_ = false;
};

}  // namespace drive
