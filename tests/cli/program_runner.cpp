/*
 * Launches the program under test as a child process and turns its end into an exit code, a signal
 * and captured text. The launchers that return a ProgramOutcome send the child's output to files
 * in their own ScratchDirectory, and awaitOutcome reads those files back once the child has ended,
 * before the directory goes. The start functions return a process id instead, which the caller
 * passes to waitForExit. Launching goes through spawnProgram, except in runProgramAs, which forks
 * because it must change ids before the exec.
 */
#include "program_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace drive_test {
namespace {

// Drops inherited entries that an override names, so a name never appears with both values. With
// PATH=/bin and LANG=C inherited and LANG overridden by de, the result is PATH=/bin, LANG=de. An
// empty override value leaves the variable set but empty; it does not unset it.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (overrides.count(name) == 0) merged.push_back(text);
    }
    for (const auto& [name, value] : overrides) merged.push_back(name + "=" + value);
    return merged;
}

// The result borrows the strings' own buffers, so `texts` must outlive it and must not grow or
// change while it is in use. The closing null pointer is how exec finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string programPath() { return DRIVE_VOLTAGE_PROGRAM; }
std::string mexPath() { return DRIVE_VOLTAGE_MEX; }
std::filesystem::path examplesDirectory() { return DRIVE_VOLTAGE_EXAMPLES; }
std::string exampleParamsPath() { return (examplesDirectory() / "params.json").string(); }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    // Inserting an empty file's buffer sets the fail bit on `content`, yet str() still returns an
    // empty string, so an empty file is not an error.
    content << stream.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream stream(path, std::ios::binary);
    stream << content;
    // Covers a failed open too: a stream that did not open ignores the insertion and stays failed.
    if (!stream) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Waits for the child and collects what it wrote to its captured streams.
ProgramOutcome awaitOutcome(pid_t child, const std::string& outPath, const std::string& errPath) {
    int status = 0;
    // The wait has to precede the reads below, since the files are complete only when the child
    // has ended.
    waitpid(child, &status, 0);
    ProgramOutcome outcome;
    // The field that does not apply keeps its default: exit status 3 gives exitCode 3 and signal
    // 0, a SIGKILL gives exitCode -1 and signal 9.
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.out = readFile(outPath);
    outcome.err = readFile(errPath);
    return outcome;
}

// Starts the program with the arguments after its name; `actions` set up its
// standard streams and are used up.
pid_t spawnProgram(const std::vector<std::string>& arguments, posix_spawn_file_actions_t& actions,
                   char* const envp[] = environ) {
    std::vector<std::string> argv = {programPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Taken after the insertion, because a growing vector moves its strings and would leave
    // earlier pointers dangling.
    auto argvPointers = pointers(argv);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envp);
    // Released before the check so that the throwing path frees the actions as well. posix_spawn
    // returns its error number, which is why strerror gets `spawned` and not errno.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    return child;
}

}  // namespace

ProgramOutcome runProgram(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment, const std::string& stdinPath) {
    ScratchDirectory capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without a stdinPath the program reads end of file at once and does not share the test's own
    // input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> envp = mergedEnvironment(environment);
    auto envPointers = pointers(envp);
    return awaitOutcome(spawnProgram(arguments, actions, envPointers.data()), outPath, errPath);
}

ProgramOutcome runProgramAs(uid_t user, gid_t group, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment) {
    ScratchDirectory capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();
    // Everything that allocates is built before the fork: in the child of a threaded process
    // another thread's heap lock could stay held forever.
    std::vector<std::string> argv = {programPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = mergedEnvironment(environment);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(envp);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        // The capture files are opened before the ids change, because mkdtemp makes the directory
        // accessible to its owner alone.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        // Order matters: once setuid has given up root, clearing the groups and changing the group
        // id would be refused. Status 126 marks a failed setup, 127 below a failed exec.
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(126);
        execve(argv[0].c_str(), argvPointers.data(), envPointers.data());
        _exit(127);
    }
    return awaitOutcome(child, outPath, errPath);
}

// The duplications run in this order in the child, so `out` and `err` must not be numbers that an
// earlier one has replaced. The caller keeps ownership of its three descriptors.
int startProgramOn(const std::vector<std::string>& arguments, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    return spawnProgram(arguments, actions);
}

// Also reaps the child, so call it once for each started process. Death by a signal gives -1
// without telling which signal.
int waitForExit(int child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runProgramOn(const std::vector<std::string>& arguments, int in, int out, int err) {
    return waitForExit(startProgramOn(arguments, in, out, err));
}

ProgramOutcome runProgramWithInput(const std::vector<std::string>& arguments, const std::string& input) {
    ScratchDirectory capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();
    int pipeEnds[2];
    // Close-on-exec keeps the write end out of the program; holding it, the program would never
    // see its own input end. The copy made by dup2 below does not carry the flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    // Output goes to files, not pipes, so the program cannot block on a full output pipe while the
    // input is still being fed.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    try {
        child = spawnProgram(arguments, actions);
    } catch (...) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        throw;
    }
    ::close(pipeEnds[0]);
    // The program may stop reading at a bad line: a closed pipe ends the feeding.
    std::signal(SIGPIPE, SIG_IGN);
    // A write may take just part of the input, so each pass goes on from `fed`.
    std::size_t fed = 0;
    while (fed < input.size()) {
        const ssize_t written = ::write(pipeEnds[1], input.data() + fed, input.size() - fed);
        if (written < 0) {
            // An interrupted write is tried again; another error, such as EPIPE after the program
            // closed its input, ends the feeding and leaves the verdict to the outcome.
            if (errno == EINTR) continue;
            break;
        }
        fed += static_cast<std::size_t>(written);
    }
    ::close(pipeEnds[1]);
    // The write end is closed by now; otherwise a program reading to the end of its input would
    // not finish and this wait would hang.
    return awaitOutcome(child, outPath, errPath);
}

// Standard error is not redirected, so the program's messages appear among the test's own.
int startProgram(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    return spawnProgram(arguments, actions);
}

ScratchDirectory::ScratchDirectory() {
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "drive-voltage-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The overload taking an error code reports a failed removal without throwing; an exception
    // leaving a destructor would terminate the test run.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace drive_test
