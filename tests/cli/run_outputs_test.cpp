// The run's outputs in-process: what each kind of name turns into, and that
// nothing the user owns changes until commit, nor on any failure.
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "files/run_outputs.h"
#include "program_runner.h"
#include "user_error.h"

namespace {

namespace fs = std::filesystem;
using drive::OutputFile;
using drive::RunOutputs;
using drive_test::readFile;
using drive_test::ScratchDirectory;
using drive_test::writeFile;

// Gives the message of the UserError that the action throws, or "no error". Locals of the action
// are destroyed during unwinding, before this returns, so a caller can look at the directory
// afterwards and see what their destructors left. Exceptions of other types pass through and fail
// the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const drive::UserError& error) {
        return error.what();
    }
    return "no error";
}

// Uses `lstat`, so a symbolic link would give its own inode and not its target's.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

TEST(RunOutputs, AllAppearAtCommitAndNothingBefore) {
    ScratchDirectory scratch;
    writeFile(scratch / "old.csv", "old\n");
    {
        // The inner block ends the outputs' life before the directory is listed, so the list also
        // covers what the destructor leaves.
        RunOutputs outputs;
        outputs.add((scratch / "new.csv").string(), "output").stream().write("new\n");
        outputs.add((scratch / "old.csv").string(), "report").stream().write("replaced\n");
        // The other way to fill an output: the content is written by name to the staging path, not
        // through the stream.
        writeFile(outputs.add((scratch / "p.png").string(), "plot").stagingPath(), "picture");
        EXPECT_EQ(readFile(scratch / "old.csv"), "old\n");
        EXPECT_FALSE(fs::exists(scratch / "new.csv"));
        outputs.commit();
    }
    EXPECT_EQ(readFile(scratch / "new.csv"), "new\n");
    EXPECT_EQ(readFile(scratch / "old.csv"), "replaced\n");
    EXPECT_EQ(readFile(scratch / "p.png"), "picture");
    // The exact list shows that no staging file is left beside the results.
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"new.csv", "old.csv", "p.png"}));
}

TEST(RunOutputs, WithoutCommitLeavesEverythingAsItWas) {
    ScratchDirectory scratch;
    writeFile(scratch / "old.csv", "old\n");
    // Equal content alone could also come from a rewritten copy; an unchanged inode shows that the
    // file was never replaced.
    const ino_t before = inodeOf(scratch / "old.csv");
    EXPECT_NE(errorOf([&] {
                  RunOutputs outputs;
                  outputs.add((scratch / "old.csv").string(), "output").stream().write("partial");
                  outputs.add((scratch / "new.png").string(), "plot").stagingPath();
                  // Leaves the scope with one output partly written and one only staged; unwinding
                  // destroys `outputs` without a commit.
                  throw drive::UserError("the run failed");
              }),
              "no error");
    EXPECT_EQ(readFile(scratch / "old.csv"), "old\n");
    EXPECT_EQ(inodeOf(scratch / "old.csv"), before);
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"old.csv"});
}

// Every other name of the same file is the same file.
TEST(RunOutputs, RefusesAnOutputThatIsAnInputOrAnotherOutput) {
    ScratchDirectory scratch;
    writeFile(scratch / "in.csv", "input\n");
    fs::create_hard_link(scratch / "in.csv", scratch / "hard.csv");
    fs::create_symlink("in.csv", scratch / "soft.csv");
    // Must exist for the `sub/..` spellings below to resolve on disk.
    fs::create_directory(scratch / "sub");
    const std::string in = (scratch / "in.csv").string();
    struct Case {
        // An empty `input` or `second` means that the case has none; `message` is only a part of
        // the expected text.
        std::string input, first, second, message;
    };
    // The first four cases reach the input by its own name, a detour, a hard link and a symbolic
    // link. The `a.png` pair names a file that does not exist yet, so it has no inode to compare
    // and the paths themselves must be recognised as equal. In the last case both outputs are
    // other names of `in.csv`.
    const std::vector<Case> cases = {
        {in, in, "", "it is the same file as the trajectory \"" + in + "\""},
        {in, (scratch / "sub/../in.csv").string(), "", "it is the same file as the trajectory"},
        {in, (scratch / "hard.csv").string(), "", "it is the same file as the trajectory"},
        {in, (scratch / "soft.csv").string(), "", "it is the same file as the trajectory"},
        {"", (scratch / "a.png").string(), (scratch / "sub/../a.png").string(),
         "it is the same file as the output \"" + (scratch / "a.png").string() + "\""},
        {"", (scratch / "hard.csv").string(), (scratch / "soft.csv").string(), "it is the same file as the output"},
    };
    for (const Case& item : cases) {
        // Whichever call notices the clash may throw: the second `add`, or `addInput` when the
        // clash is with the input.
        const std::string message = errorOf([&] {
            RunOutputs outputs;
            outputs.add(item.first, "output");
            if (!item.second.empty()) outputs.add(item.second, "plot");
            // The order does not matter: an input named after the outputs counts as well.
            if (!item.input.empty()) outputs.addInput(item.input, "trajectory");
        });
        EXPECT_NE(message.find(item.message), std::string::npos) << item.first << ": " << message;
    }
    EXPECT_EQ(readFile(scratch / "in.csv"), "input\n");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"hard.csv", "in.csv", "soft.csv", "sub"}));
}

TEST(RunOutputs, ALinkIsKeptAndItsTargetReplaced) {
    ScratchDirectory scratch;
    fs::create_directory(scratch / "data");
    writeFile(scratch / "data/target.csv", "old\n");
    ::chmod((scratch / "data/target.csv").c_str(), 0640);
    // The link's text is relative to the folder that holds the link, not to the working directory,
    // so the target is `data/target.csv` inside the scratch directory.
    fs::create_symlink("data/target.csv", scratch / "link.csv");
    // Its target does not exist: the commit has to create `data/fresh.csv` and leave the link
    // pointing at it.
    fs::create_symlink("data/fresh.csv", scratch / "dangling.csv");
    {
        RunOutputs outputs;
        outputs.add((scratch / "link.csv").string(), "output").stream().write("new\n");
        outputs.add((scratch / "dangling.csv").string(), "report").stream().write("made\n");
        outputs.commit();
    }
    EXPECT_TRUE(fs::is_symlink(scratch / "link.csv"));
    EXPECT_EQ(fs::read_symlink(scratch / "link.csv"), "data/target.csv");
    EXPECT_EQ(readFile(scratch / "data/target.csv"), "new\n");
    // The mode 0640 set above has to survive the replacement: 6 is read and write for the owner, 4
    // is read for the group, 0 is nothing for others.
    EXPECT_EQ(fs::status(scratch / "data/target.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(scratch / "dangling.csv"));
    EXPECT_EQ(readFile(scratch / "data/fresh.csv"), "made\n");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"dangling.csv", "data", "link.csv"}));
}

// A FIFO is written in place; so is content made by name, at commit.
TEST(RunOutputs, AFifoGetsTheStreamAndStaysAFifo) {
    ScratchDirectory scratch;
    const fs::path fifo = scratch / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO to read waits for a writer, and a reader sees the end only once the writers
    // have closed. The reading therefore runs on its own thread and is joined after the block that
    // destroys `outputs`.
    std::thread reader([&] { received = readFile(fifo); });
    {
        RunOutputs outputs;
        OutputFile& output = outputs.add(fifo.string(), "output");
        output.stream().write("streamed\n");
        outputs.commit();
    }
    reader.join();
    // Read only after the join, so the two threads never touch `received` at once.
    EXPECT_EQ(received, "streamed\n");
    EXPECT_TRUE(fs::is_fifo(fifo));

    std::thread second([&] { received = readFile(fifo); });
    {
        RunOutputs outputs;
        // The picture is written to the staging path first; its bytes have to reach the waiting
        // reader by the end of the commit.
        writeFile(outputs.add(fifo.string(), "plot").stagingPath(), "picture");
        outputs.commit();
    }
    second.join();
    EXPECT_EQ(received, "picture");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"pipe"});
}

TEST(RunOutputs, DescriptorNamesWriteThroughTheDescriptor) {
    ScratchDirectory scratch;
    writeFile(scratch / "log.txt", "first\n");
    // With O_APPEND each write through this descriptor lands at the end of the log, after "first".
    const int fd = ::open((scratch / "log.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // Both rounds use the same descriptor, so the second also shows that the first did not close
    // it.
    for (const std::string name : {"/dev/fd/", "/proc/self/fd/"}) {
        RunOutputs outputs;
        OutputFile& output = outputs.add(name + std::to_string(fd), "output");
        output.stream().write(name + "\n");
        outputs.commit();
    }
    ::close(fd);
    // Had the name been treated as an ordinary file to replace, "first" would be gone; instead
    // each round added its own name as one line.
    EXPECT_EQ(readFile(scratch / "log.txt"), "first\n/dev/fd/\n/proc/self/fd/\n");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"log.txt"});
    // A descriptor number that is not open is refused by `add` itself, before anything is written.
    EXPECT_NE(errorOf([] { RunOutputs().add("/dev/fd/987", "output"); }).find("Bad file descriptor"),
              std::string::npos);
}

TEST(RunOutputs, AWriteErrorOfAStreamEndsTheRun) {
    // /dev/full is a Linux device on which writes fail with "No space left on device".
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    RunOutputs outputs;
    outputs.add("/dev/full", "output").stream().write("x");
    // The one byte written above raises no error there; the failure has to come out at commit,
    // with the output's kind and name in the message.
    EXPECT_EQ(errorOf([&] { outputs.commit(); }), "cannot write output \"/dev/full\": No space left on device");
}

// Replacing a file by renaming needs write permission on its folder only, so a read-only file
// could be lost that way. The file's own permission has to decide, and already in `add`.
TEST(RunOutputs, ExistingFileIsWrittenOnlyWhereOpenWouldAllowIt) {
    ScratchDirectory scratch;
    writeFile(scratch / "locked.csv", "keep\n");
    ::chmod((scratch / "locked.csv").c_str(), 0444);
    RunOutputs outputs;
    // Root passes the permission check, so the refusal can be tested only as another user; as root
    // the write succeeds and the mode 0444 must still be kept.
    if (::geteuid() != 0) {
        EXPECT_EQ(errorOf([&] { outputs.add((scratch / "locked.csv").string(), "output"); }),
                  "cannot write output \"" + (scratch / "locked.csv").string() + "\": Permission denied");
        EXPECT_EQ(readFile(scratch / "locked.csv"), "keep\n");
    } else {
        outputs.add((scratch / "locked.csv").string(), "output").stream().write("root\n");
        outputs.commit();
        EXPECT_EQ(readFile(scratch / "locked.csv"), "root\n");
        EXPECT_EQ(fs::status(scratch / "locked.csv").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

}  // namespace
