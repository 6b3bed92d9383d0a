// Running the built drive-voltage as a subprocess, as a user would, with its
// standard output and error captured.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace drive_test {

struct ProgramOutcome {
    int exitCode = -1;  // -1 when the program did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// Arguments follow the program name. `environment` entries replace or add
// variables; stdinPath, when not empty, becomes the standard input.
ProgramOutcome runProgram(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {},
                          const std::string& stdinPath = {});

// The same, run under another user's ids (the caller must be root).
ProgramOutcome runProgramAs(uid_t user, gid_t group, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment = {});

// Runs the program on the given descriptors as its standard input, output
// and error; returns its exit status (-1 when it did not exit normally).
int runProgramOn(const std::vector<std::string>& arguments, int in, int out, int err);
// The same without waiting: returns the process id, for waitForExit.
int startProgramOn(const std::vector<std::string>& arguments, int in, int out, int err);
// The exit status of a started program (-1 when it did not exit normally).
int waitForExit(int child);
// The same with `input` fed to the program's standard input through a pipe,
// as from another program (not a file it could map).
ProgramOutcome runProgramWithInput(const std::vector<std::string>& arguments, const std::string& input);

// Starts the program without waiting; returns its process id.
int startProgram(const std::vector<std::string>& arguments);

std::string programPath();
std::string mexPath();
std::filesystem::path examplesDirectory();
// The example parameters file, which every program test starts from.
std::string exampleParamsPath();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// A fresh directory removed with its content at the end of the test.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

}  // namespace drive_test
