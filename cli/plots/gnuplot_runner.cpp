/*
 * Runs gnuplot as a child process to turn a script and its data writers into one picture.
 * Constructing a PlotJob settles the format, the program's path and the output, so those failures
 * come early. Its render() then fills a scratch directory, spawns gnuplot with its messages going
 * to a log there, waits for it, and judges the result by exit status and picture size. A failed
 * gnuplot run surfaces as a UserError quoting the most telling log line. The scratch directory
 * lives for one render() call, so the log has to be read before that call ends.
 */
#include "plots/gnuplot_runner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/buffered_output.h"
#include "number_text.h"
#include "files/path_parts.h"
#include "files/pending_removal.h"
#include "user_error.h"

extern char** environ;

namespace drive {
namespace {

std::string lowercase(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char holds for UTF-8 bytes where it is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A private directory for the script, the data and gnuplot's messages,
// removed with everything in it when the plot is done.
class ScratchDirectory {
public:
    explicit ScratchDirectory(std::size_t dataFiles) {
        std::string pattern = temporaryFolder() + "/drive-voltage-plot-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy of the
        // pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw UserError("--plot: cannot create a temporary directory in " + inQuotes(pattern) + ": " +
                            systemMessage(errno));
        }
        path_ = buffer.data();
        std::vector<std::string> names = {"/plot.gp", "/gnuplot.log"};
        // Names count from 1 but data() counts from 0: data(0) is files_[2], "/plot1.dat", after
        // the script and the log.
        for (std::size_t index = 1; index <= dataFiles; ++index) {
            names.push_back("/plot" + std::to_string(index) + ".dat");
        }
        for (const std::string& name : names) {
            files_.push_back(path_ + name);
            slots_.push_back(registerPendingRemoval(files_.back().c_str(), false));
        }
        slots_.push_back(registerPendingRemoval(path_.c_str(), true));
    }
    ~ScratchDirectory() {
        // The files go first, since rmdir removes only an empty directory. A file that was never
        // created just makes unlink fail, which is ignored.
        for (const std::string& file : files_) ::unlink(file.c_str());
        ::rmdir(path_.c_str());
        // Released last, so that the paths stay registered for removal until they have been
        // unlinked here.
        for (int slot : slots_) releasePendingRemoval(slot);
    }
    // A copy would remove the same directory and release the same slots a second time.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& script() const { return files_[0]; }
    const std::string& log() const { return files_[1]; }
    const std::string& data(std::size_t index) const { return files_[2 + index]; }

private:
    std::string path_;
    std::vector<std::string> files_;
    std::vector<int> slots_;
};

void writeTextFile(const std::string& path, const std::string& what,
                   const std::function<void(BufferedOutput&)>& fill) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw UserError("--plot: cannot write the " + what + ": " + systemMessage(errno));
    try {
        BufferedOutput output(fd, "the plot's " + what);
        fill(output);
        // Flushed inside the try, so that a failed write still closes fd on its way out.
        output.flush();
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A write error can show up only at close, so the result counts here; in the handler above the
    // first exception matters more.
    if (::close(fd) != 0) throw UserError("--plot: cannot write the " + what + ": " + systemMessage(errno));
}

bool isBlankOrCaret(const std::string& line) {
    return line.find_first_not_of(" \t\r^") == std::string::npos;
}

// gnuplot echoes the failing script line and a caret under it before its
// message, "\"plot.gp\" line 7: what went wrong"; warnings come the same
// way. The error is the first such line that is not a warning, else the
// first line that is not a warning, else the first line.
std::string firstErrorLineOf(const std::string& path) {
    std::ifstream stream(path);
    std::string line;
    std::string firstText;
    std::string firstNonWarning;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (isBlankOrCaret(line)) continue;
        // Cannot run off the end: isBlankOrCaret has just ruled out lines without a visible
        // character.
        line = line.substr(line.find_first_not_of(" \t"));
        const bool warning = line.find("warning:") != std::string::npos;
        const bool located = line.find(" line ") != std::string::npos && line.find(": ") != std::string::npos;
        if (located && !warning) return line;
        if (!warning && firstNonWarning.empty()) firstNonWarning = line;
        if (firstText.empty()) firstText = line;
    }
    return firstNonWarning.empty() ? firstText : firstNonWarning;
}

// The script's scratch folder means nothing to the user; its name is enough.
std::string withoutFolder(std::string line, const std::string& scriptPath) {
    const auto slash = scriptPath.find_last_of('/');
    // Keeps the trailing slash, so "/tmp/d/plot.gp" in a message becomes "plot.gp". The path must
    // contain a slash: an empty folder would be found at 0 forever and the loop below would not
    // end.
    const std::string folder = scriptPath.substr(0, slash + 1);
    for (auto at = line.find(folder); at != std::string::npos; at = line.find(folder)) line.erase(at, folder.size());
    return line;
}

std::string installedGnuplot() {
    const auto gnuplot = findGnuplot();
    if (!gnuplot) throw UserError("--plot: gnuplot is not installed (no gnuplot found in PATH)");
    return *gnuplot;
}

}  // namespace

PlotFormat plotFormatFor(const std::string& path) {
    const std::string lower = lowercase(path);
    if (endsWith(lower, ".png")) return PlotFormat::png;
    if (endsWith(lower, ".svg")) return PlotFormat::svg;
    throw UserError("--plot " + inQuotes(path) + ": the file name must end in .png or .svg");
}

std::optional<std::string> findGnuplot() {
    const char* searchPath = std::getenv("PATH");
    // Without PATH the usual system folders are searched. The view points into the environment or
    // the literal, and only the candidates are copied.
    std::string_view remaining = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = remaining.find(':');
        // An empty entry means the current directory.
        std::string candidate(remaining.substr(0, colon));
        candidate.append(candidate.empty() ? "./gnuplot" : "/gnuplot");
        struct stat info {};
        // The regular-file test matters because a directory named gnuplot can pass X_OK too.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        // After a trailing colon the rest is empty but gets one more pass: "/a:" tries /a/gnuplot,
        // then ./gnuplot.
        remaining.remove_prefix(colon + 1);
    }
}

std::string terminalLines(PlotFormat format, int width, int height) {
    const std::string size = std::to_string(width) + "," + std::to_string(height);
    // Which PNG terminal exists depends on how gnuplot was built, so the script itself asks at run
    // time and falls back to plain png.
    if (format == PlotFormat::png) {
        return "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
               "    set terminal pngcairo size " + size + " font 'sans,10'\n"
               "} else {\n"
               "    set terminal png size " + size + "\n"
               "}\n";
    }
    return "set terminal svg size " + size + " font 'sans,10' background rgb 'white'\n";
}

// Inside gnuplot's single quotes a backslash is literal and only the quote needs doubling: it's
// becomes 'it''s'.
std::string gnuplotText(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// Members initialise in the order the class declares them, so a wrong extension or a missing
// gnuplot throws before the output is added to the run.
PlotJob::PlotJob(RunOutputs& outputs, const std::string& path)
    : format_(plotFormatFor(path)),
      gnuplot_(installedGnuplot()),
      target_(outputs.add(path, "plot")) {}

// The script sees data[0] as ARG1, data[1] as ARG2 and so on, with the picture as the argument
// after the last data file; a script must be written for the same number of data files. gnuplot
// writes to the staging path, while messages name the user's path.
void PlotJob::render(const std::string& script, const std::vector<PlotData>& data) {
    const std::string& picture = target_.stagingPath();
    const std::string failed = "--plot " + inQuotes(target_.path()) + ": the plot failed: ";
    ScratchDirectory scratch(data.size());
    writeTextFile(scratch.script(), "script", [&](BufferedOutput& output) { output.write(script); });
    for (std::size_t index = 0; index < data.size(); ++index) writeTextFile(scratch.data(index), "data", data[index]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty stdin gnuplot cannot sit waiting for input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, scratch.log().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order added: stdout must be the log before stderr is made a duplicate
    // of it. Sharing one open file, the two do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> arguments = {"gnuplot", "-c", scratch.script()};
    for (std::size_t index = 0; index < data.size(); ++index) arguments.push_back(scratch.data(index));
    arguments.push_back(picture);
    // These pointers reach into the strings of arguments, which must not change or grow until the
    // spawn is done.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, gnuplot_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) throw UserError(failed + "cannot start " + gnuplot_ + ": " + systemMessage(spawned));

    int status = 0;
    // A signal handled during the wait interrupts waitpid without the child having ended, so EINTR
    // just waits again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw UserError(failed + "lost track of gnuplot: " + systemMessage(errno));
    }
    const std::string detail = withoutFolder(firstErrorLineOf(scratch.log()), scratch.script());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status));
        throw UserError(failed + "gnuplot ended with " + how + (detail.empty() ? "" : ": " + detail));
    }
    struct stat written {};
    // Exit status 0 is not enough: a missing or empty picture counts as a failure too.
    if (::stat(picture.c_str(), &written) != 0 || written.st_size == 0) {
        throw UserError(failed + "gnuplot drew no picture" + (detail.empty() ? "" : ": " + detail));
    }
}

}  // namespace drive
