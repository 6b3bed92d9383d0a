// The progress line of a long run: on a terminal only, silenced by --quiet,
// never in the CSV, wiped at the end. The run is held up by its input (a
// pipe that the test fills in two parts with a pause between), so that it
// lasts past the line's first second whatever the machine's speed.
#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

#include "program_runner.h"

namespace {

using namespace drive_test;
using namespace std::chrono_literals;

std::string rows(int first, int count) {
    std::string text;
    for (int k = first; k < first + count; ++k) text += std::to_string(k) + ",0,0,0,0,0,0\n";
    return text;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        ASSERT_GT(written, 0);
        done += static_cast<std::size_t>(written);
    }
}

// Whatever is waiting on the descriptor, within `wait`.
std::string drain(int fd, std::chrono::milliseconds wait) {
    std::string text;
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, static_cast<int>(wait.count())) > 0) {
        char block[4096];
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got <= 0) break;
        text.append(block, static_cast<std::size_t>(got));
    }
    return text;
}

// A terminal whose two ends the program does not inherit (it gets the one
// end as a standard stream only).
void openTerminal(int& master, int& slave) {
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
}

struct ProgressCase {
    const char* name;
    bool terminal;
    std::vector<std::string> extra;
    bool shown;
};

void PrintTo(const ProgressCase& item, std::ostream* stream) { *stream << item.name; }

class ProgramProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgramProgress, OnATerminalOnlyAndNeverInTheCsv) {
    const ProgressCase& item = GetParam();
    ScratchDirectory scratch;
    int master = -1;
    int slave = -1;
    openTerminal(master, slave);
    const int errFile = ::open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    std::vector<std::string> arguments = {"run", "--params", exampleParamsPath(), "--input", "-",
                                          "-o", (scratch / "out.csv").string()};
    arguments.insert(arguments.end(), item.extra.begin(), item.extra.end());
    const int child = startProgramOn(arguments, input[0], errFile, item.terminal ? slave : errFile);
    ::close(input[0]);
    ::close(slave);
    ::close(errFile);

    constexpr int part = 20000;
    writeAll(input[1], "t,z,z1,z2,z3,z4,z5\n" + rows(0, part));
    std::this_thread::sleep_for(1300ms);
    writeAll(input[1], rows(part, part));
    ::close(input[1]);
    const int exitCode = waitForExit(child);
    const std::string onTerminal = drain(master, 200ms);
    ::close(master);

    ASSERT_EQ(exitCode, 0) << readFile(scratch / "stderr");
    const std::string csv = readFile(scratch / "out.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 2 * part);
    EXPECT_EQ(csv.find("drive-voltage"), std::string::npos);
    EXPECT_EQ(readFile(scratch / "stderr"), "");
    if (item.shown) {
        // "drive-voltage: 24576 samples, 18.9 k samples/s", redrawn in place, then wiped.
        EXPECT_EQ(onTerminal.rfind("\rdrive-voltage: ", 0), 0u) << onTerminal;
        EXPECT_NE(onTerminal.find(" samples, "), std::string::npos) << onTerminal;
        EXPECT_NE(onTerminal.find(" samples/s\x1b[K"), std::string::npos) << onTerminal;
        EXPECT_TRUE(onTerminal.ends_with("\r\x1b[K")) << onTerminal;
        EXPECT_EQ(onTerminal.find('\n'), std::string::npos) << onTerminal;
    } else {
        EXPECT_EQ(onTerminal, "");
    }
}

const ProgressCase progressCases[] = {
    {"OnATerminal", true, {}, true},
    {"Quiet", true, {"--quiet"}, false},
    {"NotATerminal", false, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, ProgramProgress, testing::ValuesIn(progressCases),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// What the program draws on its terminal (its standard error) until `enough`
// holds of it or `wait` has passed; then it is stopped.
std::string terminalUntil(const std::vector<std::string>& arguments, const std::function<bool(const std::string&)>& enough,
                          std::chrono::milliseconds wait) {
    int master = -1;
    int slave = -1;
    openTerminal(master, slave);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int child = startProgramOn(arguments, null, null, slave);
    ::close(slave);
    ::close(null);
    std::string onTerminal;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // One read a turn: a run that writes its rows here never pauses.
    while (!enough(onTerminal) && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{master, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        char block[65536];
        const ssize_t got = ::read(master, block, sizeof block);
        if (got <= 0) break;
        onTerminal.append(block, static_cast<std::size_t>(got));
    }
    ::kill(child, SIGTERM);
    waitForExit(child);
    ::close(master);
    return onTerminal;
}

struct LongWork {
    const char* name;
    std::vector<std::string> arguments;
    const char* line;  // how the progress line starts
};

void PrintTo(const LongWork& item, std::ostream* stream) { *stream << item.name; }

class LongWorkProgress : public testing::TestWithParam<LongWork> {};

// Each lasts several seconds. The quiet run and the run whose output is the
// terminal are watched for as long as the plain run took to show its line,
// and a second more, and draw nothing.
TEST_P(LongWorkProgress, ShowsOnATerminalUnlessQuietOrAnOutputGoesThere) {
    const LongWork& item = GetParam();
    const auto hasLine = [&](const std::string& text) { return text.find(" left\x1b[K") != std::string::npos; };
    const auto start = std::chrono::steady_clock::now();
    // The line shows after about a second of each phase; on a loaded machine
    // (plan in a debug build verifies its answer first) that can take a minute
    // or more. A passing run returns as soon as the line is there.
    const std::string shown = terminalUntil(item.arguments, hasLine, 300s);
    const auto watch = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start) + 1s;
    EXPECT_EQ(shown.rfind(item.line, 0), 0u) << shown;
    EXPECT_TRUE(hasLine(shown)) << shown;

    std::vector<std::string> quiet = item.arguments;
    quiet.push_back("--quiet");
    const auto hasProgress = [&](const std::string& text) { return text.find(item.line) != std::string::npos; };
    // What a run prints when it is done may come; a progress line may not.
    const std::string quietly = terminalUntil(quiet, hasProgress, watch);
    EXPECT_FALSE(hasProgress(quietly)) << quietly;

    std::vector<std::string> toTerminal = item.arguments;
    std::replace(toTerminal.begin(), toTerminal.end(), std::string("/dev/null"), std::string("/dev/stderr"));
    const std::string rows = terminalUntil(toTerminal, hasProgress, watch);
    EXPECT_FALSE(hasProgress(rows)) << rows.substr(0, 200);
}

const LongWork longWork[] = {
    {"Run",
     {"run", "--params", exampleParamsPath(), "--move", "0", "1", "1", "--step", "1e-6", "--until", "1e4", "-o",
      "/dev/null"},
     "\rdrive-voltage: "},
    {"Robust",
     {"robust", "--params", exampleParamsPath(), "--move", "0", "0.1", "1", "--vary", "m=10%", "--samples", "1000000",
      "--seed", "1", "--threads", "2", "-o", "/dev/null"},
     "\rrobust: "},
    // The output's move at a step of 1 us is a million samples.
    {"PlanOutput",
     {"plan", "--params", exampleParamsPath(), "--move", "0", "0.1", "--limit", "current=30", "--step", "1e-6", "-o",
      "/dev/null"},
     "\rplan: "},
};

INSTANTIATE_TEST_SUITE_P(Commands, LongWorkProgress, testing::ValuesIn(longWork),
                         [](const testing::TestParamInfo<LongWork>& info) { return info.param.name; });

// A move knows its total: the line counts towards it and says what is left.
TEST(ProgramProgress, MoveShowsItsTotalAndTheTimeLeft) {
    int master = -1;
    int slave = -1;
    openTerminal(master, slave);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int child = startProgramOn({"run", "--params", exampleParamsPath(), "--move", "0", "1", "1", "--step", "1e-3", "--until",
                         "1e9", "-o", "/dev/null"},
                        null, null, slave);
    ::close(slave);
    ::close(null);
    std::string onTerminal;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (onTerminal.find(" left") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        onTerminal += drain(master, 100ms);
    }
    ::kill(child, SIGTERM);
    waitForExit(child);
    ::close(master);
    EXPECT_NE(onTerminal.find(" of 1000000000001 samples ("), std::string::npos) << onTerminal;
    EXPECT_NE(onTerminal.find(" left\x1b[K"), std::string::npos) << onTerminal;
}

}  // namespace
