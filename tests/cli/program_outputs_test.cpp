// Where the program's outputs go when a name is more than a new file: a
// descriptor, a link, a device node, a FIFO. Each must get the output and
// stay what it was.
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace drive_test;

const std::string header = "t,z,z1,z2,z3,z4,z5,V\n";

std::vector<std::string> moveTo(const std::string& output) {
    return {"run", "--params", exampleParamsPath(), "--move", "0", "1", "1", "--step",
            "0.25", "-o", output};
}

// The CSV that the move gives on standard output, to compare with.
std::string expectedCsv() {
    auto arguments = moveTo("-");
    const auto outcome = runProgram(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind(header, 0), 0u);
    return outcome.out;
}

// /dev/stdout is the descriptor the shell opened: its >> appends, and a
// file that the shell opened is not replaced behind its back.
TEST(ProgramOutputs, DevStdoutWritesThroughTheDescriptor) {
    ScratchDirectory scratch;
    writeFile(scratch / "log.txt", "before\n");
    const struct stat before = [&] {
        struct stat info {};
        ::stat((scratch / "log.txt").c_str(), &info);
        return info;
    }();
    const int appended = ::open((scratch / "log.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const std::string name : {"/dev/stdout", "/proc/self/fd/1", "-"}) {
        EXPECT_EQ(runProgramOn(moveTo(name), null, appended, null), 0) << name;
    }
    ::close(appended);
    const std::string csv = expectedCsv();
    EXPECT_EQ(readFile(scratch / "log.txt"), "before\n" + csv + csv + csv);
    struct stat after {};
    ::stat((scratch / "log.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A pipe gets the stream, and the check's report goes to standard error.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    std::string received;
    std::thread reader([&] {
        char block[4096];
        ssize_t got = 0;
        while ((got = ::read(pipeEnds[0], block, sizeof block)) > 0) received.append(block, static_cast<std::size_t>(got));
    });
    const int err = ::open((scratch / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    auto checked = moveTo("/dev/stdout");
    checked.push_back("--check");
    EXPECT_EQ(runProgramOn(checked, null, pipeEnds[1], err), 0);
    ::close(pipeEnds[1]);
    reader.join();
    ::close(pipeEnds[0]);
    ::close(err);
    ::close(null);
    EXPECT_EQ(received, csv);
    EXPECT_NE(readFile(scratch / "err.txt").find("max tracking error"), std::string::npos);
}

TEST(ProgramOutputs, LinksAreKeptAndTheirTargetsWritten) {
    ScratchDirectory scratch;
    fs::create_directory(scratch / "data");
    writeFile(scratch / "data/old.csv", "old\n");
    fs::create_symlink("data/old.csv", scratch / "link.csv");
    fs::create_symlink("data/new.csv", scratch / "dangling.csv");
    fs::create_symlink("data/plot.png", scratch / "plot.png");
    auto arguments = moveTo((scratch / "link.csv").string());
    arguments.insert(arguments.end(), {"--plot", (scratch / "plot.png").string()});
    ASSERT_EQ(runProgram(arguments).exitCode, 0);
    ASSERT_EQ(runProgram(moveTo((scratch / "dangling.csv").string())).exitCode, 0);

    const std::string csv = expectedCsv();
    for (const char* link : {"link.csv", "dangling.csv", "plot.png"}) EXPECT_TRUE(fs::is_symlink(scratch / link));
    EXPECT_EQ(readFile(scratch / "data/old.csv"), csv);
    EXPECT_EQ(readFile(scratch / "data/new.csv"), csv);
    EXPECT_EQ(readFile(scratch / "data/plot.png").substr(0, 4), "\x89PNG");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"dangling.csv", "data", "link.csv", "plot.png"}));
    std::vector<std::string> data;
    for (const auto& entry : fs::directory_iterator(scratch / "data")) data.push_back(entry.path().filename());
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<std::string>{"new.csv", "old.csv", "plot.png"}));
}

TEST(ProgramOutputs, DeviceNodesAndFifosAreWrittenInPlace) {
    ScratchDirectory scratch;
    ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readFile(scratch / "pipe"); });
    const auto outcome = runProgram(moveTo((scratch / "pipe").string()));
    reader.join();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(received, expectedCsv());
    EXPECT_TRUE(fs::is_fifo(scratch / "pipe"));

    // A copy of /dev/null, so that a fault could not replace the system's.
    if (::mknod((scratch / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node";
    }
    // Two outputs may share a character device; the plot reaches it through a link.
    fs::create_symlink("null", scratch / "null.png");
    auto arguments = moveTo((scratch / "null").string());
    arguments.insert(arguments.end(), {"--plot", (scratch / "null.png").string()});
    const auto toNull = runProgram(arguments);
    EXPECT_EQ(toNull.exitCode, 0) << toNull.err;
    struct stat info {};
    ASSERT_EQ(::lstat((scratch / "null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"null", "null.png", "pipe"}));
}

// With -o the check's report, the plan's answer and the study's summary go
// to standard output: they are the run's result, and a run that cannot write
// them fails, in every command that prints one.
TEST(ProgramOutputs, ResultLostOnAFullStandardOutputIsAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScratchDirectory scratch;
    const std::string params = exampleParamsPath();
    const std::string cycle = (examplesDirectory() / "cycle.json").string();
    const std::string csv = (scratch / "out.csv").string();
    const std::vector<std::vector<std::string>> lines = {
        {"run", "--params", params, "--move", "0", "0.1", "1", "--step", "0.1", "--check", "-o", csv},
        {"plan", "--params", params, "--move", "0", "0.1", "--limit", "current=30", "-o", csv},
        {"plan", "--params", params, "--profile", cycle, "--limit", "current=40", "--step", "0.01", "-o", csv},
        {"robust", "--params", params, "--move", "0", "0.1", "1", "--vary", "m=5%", "--samples", "2", "--seed", "1",
         "-o", csv},
    };
    for (const auto& line : lines) {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int err = ::open((scratch / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int status = runProgramOn(line, null, full, err);
        ::close(full);
        ::close(null);
        ::close(err);
        EXPECT_EQ(status, 1) << line[0];
        EXPECT_EQ(readFile(scratch / "err.txt"),
                  "drive-voltage: " + line[0] + ": cannot write standard output: No space left on device\n");
    }
}

TEST(ProgramOutputs, HelpAndVersion) {
    const auto help = runProgram({"help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("run"), std::string::npos);
    EXPECT_NE(help.out.find("sizes"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const auto runHelp = runProgram({"help", "run"});
    EXPECT_EQ(runHelp.exitCode, 0);
    EXPECT_NE(runHelp.out.find("--allow-nonfinite"), std::string::npos);
    const auto version = runProgram({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("drive-voltage " DRIVE_VOLTAGE_VERSION "\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find(fs::path(mexPath()).filename().string()), std::string::npos) << version.out;
}

}  // namespace
