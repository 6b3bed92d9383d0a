// Every mistake a user can make: one clear line naming what and where, a
// non-zero exit, no output file (nor its temporary) left behind, and nothing
// the user owns changed: the input's bytes, a link, a device node, a
// read-only file are all exactly as they were.
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "drive_parameters.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace drive_test;

// What a row needs beyond plain files; where the machine cannot provide it
// (no mknod, no second user) the row skips itself.
enum class Needs { nothing, deviceNode, otherUser };

// One row of the table: a command line, the environment it runs in, and what the program must
// answer. Rows are filled by position, so the order of the members matters: a row that sets
// exitCode must also give environment, if only as {}, and one that sets needs must give both. The
// last three members have defaults, so a row for an ordinary failure with exit status 1 can end
// after message.
struct BadInput {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // plain letters and digits, without spaces or dashes, to be a valid GoogleTest parameter name.
    const char* name;
    // {dir} is the scratch directory, {params} the example parameters, {mex}
    // the built MEX file.
    std::vector<std::string> arguments;
    // A piece of standard error, not the whole of it, with the same placeholders as the arguments.
    // A row can stop where it leaves the rest open: the rows that would fill the disk end at "more
    // than the ". A row that ends in a line break, such as RobustInputNotFinite, pins the end of
    // the message too, so a hint added after it would fail the test.
    const char* message;
    // The values may hold placeholders, the names may not. The plot rows use this: PATH set to
    // fake_gnuplot finds a script that fails, PATH set to no_gnuplot_here finds nothing, and
    // TMPDIR set to {dir}/out puts temporary folders where the check for an empty out/ sees them.
    std::map<std::string, std::string> environment = {};
    // In this table 1 means that the command was understood but cannot be carried out: a missing
    // file, a value out of range, an output that cannot be written. 2 means that the command line
    // itself is wrong, such as an unknown option or text where a number belongs. 3 is for plan
    // when it has no duration to offer.
    int exitCode = 1;
    // The test looks at this in two places: a device node is made before the snapshot is taken,
    // while another user matters only when the program is started.
    Needs needs = Needs::nothing;
};

// A user who is not the caller, for a file that is read-only for them: the
// caller itself when it is not root (root may write anything), else nobody.
struct OtherUser {
    uid_t uid;
    gid_t gid;
};

// Gives the user for whom readonly.csv cannot be written. An empty result means that the caller is
// root and the machine has no account called nobody; the test then skips the row.
std::optional<OtherUser> readOnlyUser() {
    // The effective ids count here, because they are what the system checks when a file is opened.
    if (::geteuid() != 0) return OtherUser{::geteuid(), ::getegid()};
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return std::nullopt;
    // The record belongs to the C library and a later lookup may overwrite it, so the two numbers
    // are copied out and the pointer is not kept.
    return OtherUser{nobody->pw_uid, nobody->pw_gid};
}

// Everything in the scratch directory outside out/, by what lstat says and
// by content: a file replaced by rename has a new inode, a replaced link is
// no longer a link, a replaced device node has no device number.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // The key is the path relative to root. The map keeps its keys sorted, so two snapshots of an
    // unchanged tree compare equal in whatever order the system lists the directory.
    std::map<std::string, std::string> entries;
    // By default this iterator does not step into links that point to directories, so the walk
    // stays inside the scratch directory.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        // Compares the first component of the relative path, which leaves out the top-level out/
        // and nothing else: a file named output.csv would still be recorded.
        if (*relative.begin() == "out") {
            // The continue alone would skip just this entry, and the loop's increment would then
            // step into the directory. This call cancels that step.
            it.disable_recursion_pending();
            continue;
        }
        // Zeroed first, so that a failed lstat gives the definite text "0 0 0 0", which cannot
        // pass for a real entry because a real mode is not 0.
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // The mode holds the file type as well as the permission bits, so a changed permission
        // shows: a regular file with mode 0444 reads 33060, and one with 0644 reads 33188. Times
        // are not recorded, so merely reading a file, which can move its access time, does not
        // count as a change.
        std::string description = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                                  std::to_string(info.st_uid) + " " + std::to_string(info.st_rdev);
        // Only regular files are read. Reading the copy of /dev/full would yield zero bytes
        // without end, and the test would hang.
        if (S_ISREG(info.st_mode)) description.append(" ").append(readFile(it->path()));
        // The target is taken as stored in the link, not resolved: the entry for traj_link.csv
        // ends in " -> traj.csv". A link turned towards another file is therefore noticed even if
        // both files have the same content.
        if (S_ISLNK(info.st_mode)) description.append(" -> ").append(fs::read_symlink(it->path()).string());
        entries[relative.string()] = description;
    }
    return entries;
}

// The one device node to write in place: a copy of /dev/full made in the
// scratch directory, so that a fault replaces nothing of the system's.
bool makeFullDevice(const ScratchDirectory& scratch) {
    // Making a device node takes a privilege that an ordinary user lacks, so false is a normal
    // result and the test answers it with a skip. On Linux, character device 1, 7 is /dev/full:
    // writing to it fails with ENOSPC, which gives the "No space left on device" that the rows
    // expect.
    return ::mknod((scratch / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

// A gnuplot that is found and started but fails while drawing, as the real
// one does when it cannot write its picture: part of a picture, an echo of
// the script line, a caret, its message, then exit status 1.
const char* const failingGnuplot = R"(#!/bin/sh
printf 'partial picture' > "$4"
echo '' >&2
echo 'set output ARG2' >&2
echo '               ^' >&2
echo "\"$2\" line 9: warning: a warning first" >&2
echo "\"$2\" line 13: cannot open file; output not changed" >&2
echo 'system error: Disk quota exceeded' >&2
exit 1
)";

// Lays out the files that the table's rows name through {dir}. It runs anew for each row and must
// finish before the first snapshot, or its own files would count as changes. Most of the broken
// files carry one deliberate fault, and the message in the row quotes its place, so moving a space
// or a field here means changing the line and column there.
void prepareFiles(const ScratchDirectory& scratch) {
    // A complete set of parameters, the base for the variants below. Its last character must stay
    // the closing brace, because unknown.json and twice.json cut off exactly one character before
    // they add a key.
    const std::string good = R"({"R": 2, "L": 0.5, "K": 0.25, "J": 0.125, "dvrot": 1, "m": 3, "dvtrans": 0.5,
"cgear": 4, "i": 2, "cbreak": 8, "x0": 0.5, "xic": 0})";
    writeFile(scratch / "syntax.json", "{\n  \"R\": 2,\n  \"L\": ,\n}\n");
    writeFile(scratch / "array.json", "[1, 2]\n");
    // Most parameters are missing here as well, yet the row expects the complaint about the text
    // in "R". This pins which of the two faults is reported.
    writeFile(scratch / "string.json", R"({"R": "two", "L": 0.5})");
    // The good set without xic, so exactly one name is missing and the message must give that one.
    writeFile(scratch / "missing.json", R"({"R": 2, "L": 0.5, "K": 0.25, "J": 0.125, "dvrot": 1, "m": 3,
"dvtrans": 0.5, "cgear": 4, "i": 2, "cbreak": 8, "x0": 0.5})");
    // Dropping the closing brace and adding ", "Rx": 1}" gives valid JSON with all the parameters
    // and one name too many.
    writeFile(scratch / "unknown.json", good.substr(0, good.size() - 1) + R"(, "Rx": 1})");
    writeFile(scratch / "huge.json", "{\"R\": 2,\n  \"L\": 1e999, \"K\": 1}\n");
    // The second "m" has another value than the first, 4 instead of 3. Many JSON readers quietly
    // keep one of the two; the row demands a refusal that names the repeated key.
    writeFile(scratch / "twice.json", good.substr(0, good.size() - 1) + R"(, "m": 4})");
    // Sound as a parameter file. The zero is refused only where the forward model has to divide by
    // the mass, in the rows CheckZeroMass and RobustZeroMass.
    writeFile(scratch / "zero_m.json", R"({"R": 2, "L": 0.5, "K": 0.25, "J": 0.125, "dvrot": 1, "m": 0,
"dvtrans": 0.5, "cgear": 4, "i": 2, "cbreak": 8, "x0": 0.5, "xic": 0})");
    // The one row that uses this file names it as both the plant and the output of plan, and its
    // content must come through unchanged.
    writeFile(scratch / "plant.json", R"({"m": 3.3})");
    // A valid profile: from 0 to 1 in one second, then a rest of one second. It serves the rows
    // whose fault lies elsewhere, in clashing options, a bad step, limits that cannot be met, or
    // an output that is the profile itself.
    writeFile(scratch / "cycle.json", R"({"start": 0, "segments": [{"to": 1, "duration": 1}, {"dwell": 1}]})");
    // The same cycle with a mistyped key in the third segment. Segments are counted from 0 in the
    // messages, so the row expects segments[2].
    writeFile(scratch / "typo_profile.json",
              R"({"start": 0, "segments": [{"to": 1, "duration": 1}, {"dwell": 1}, {"dwel": 1}]})");
    // The first segment is fine and the second has the negative duration, so the message must
    // point to segments[1] and not merely to the file.
    writeFile(scratch / "backwards_profile.json",
              R"({"start": 0, "segments": [{"to": 1, "duration": 1}, {"to": 0, "duration": -1}]})");
    const std::string header = "t,z,z1,z2,z3,z4,z5\n";
    // Nothing at all, not even a header. header_only.csv below is the neighbouring case, and the
    // two have different messages.
    writeFile(scratch / "empty.csv", "");
    writeFile(scratch / "header_only.csv", header);
    // The second column is called x, so z is missing although the number of columns is right and
    // the sample would be readable.
    writeFile(scratch / "header.csv", "t,x,z1,z2,z3,z4,z5\n0,0,0,0,0,0,0\n");
    // The bad field is the fifth, z3. Before it stand "0.1," with four characters and three times
    // "0," with two each, ten in all, so x1 begins at column 11 and the row expects 3:11.
    writeFile(scratch / "number.csv", header + "0,0,0,0,0,0,0\n0.1,0,0,0,x1,0,0\n");
    // The second sample stops after four of the seven fields. The message names only the line,
    // since there is no single field to point to.
    writeFile(scratch / "short.csv", header + "0,0,0,0,0,0,0\n0.1,0,0,0\n");
    writeFile(scratch / "long.csv", header + "0,0,0,0,0,0,0,9\n");
    writeFile(scratch / "time.csv", header + "0,0,0,0,0,0,0\n0.2,0,0,0,0,0,0\n0.1,0,0,0,0,0,0\n");
    writeFile(scratch / "same_time.csv", header + "0,0,0,0,0,0,0\n0,0,0,0,0,0,0\n");
    // Six fields of "0," fill twelve columns, so 1e400 begins at column 13. It is well formed but
    // too large for a double, and must not be taken as inf.
    writeFile(scratch / "range.csv", header + "0,0,0,0,0,0,1e400\n");
    // run with --allow-nonfinite reads past the inf and gets as far as the forward model, which
    // needs a finite V. robust refuses the field itself, at 3:5, just after the four characters of
    // "0.1,".
    writeFile(scratch / "inf.csv", header + "0,0,0,0,0,0,0\n0.1,inf,0,0,0,0,0\n");
    writeFile(scratch / "late.csv", header + "0,0,0,0,0,0,0\n0.1,0,0,0,0,0,0\n0.2,0,0,0,0,0,zz\n");
    // NaN is text that reads as a number, so the complaint is "not finite" and not "not a number"
    // as for x1 in number.csv, at the same place, 3:11.
    writeFile(scratch / "nan.csv", header + "0,0,0,0,0,0,0\n0.1,0,0,0,NaN,0,0\n");
    writeFile(scratch / "overflow.csv", header + "0,0,0,0,0,0,0\n0.1,0,0,0,0,0,0\n0.2,0,0,0,1e308,0,0\n");
    // A valid trajectory. The rows that use it fail for another reason, mostly because an output
    // or a plot would land on this very file, by its own name or through one of the links below.
    writeFile(scratch / "traj.csv", header + "0,0,0,0,0,0,0\n0.5,0.5,1,0,-6,0,90\n1,1,0,0,0,0,0\n");
    // Two names for one inode. Comparing the paths cannot reveal this, not even after links are
    // resolved; only the identity of the file can.
    fs::create_hard_link(scratch / "traj.csv", scratch / "traj_hard.csv");
    // The target is relative and is resolved from the folder that holds the link, so it means the
    // traj.csv beside it, wherever the scratch directory lies.
    fs::create_symlink("traj.csv", scratch / "traj_link.csv");
    // A plot's name must end in .png or .svg. This link to the trajectory has such a name, so the
    // row PlotIsTheInput can be refused for being the same file and not for its extension.
    fs::create_symlink("traj.csv", scratch / "traj.png");
    writeFile(scratch / "good.json", good);
    // Has to be written before the permissions are taken away on the next lines; afterwards a
    // caller other than root could not fill it.
    writeFile(scratch / "readonly.csv", "somebody's numbers\n");
    // Readable by everybody, writable by nobody, the owner included, which matters when the caller
    // is not root and so plays the other user itself. Such a caller owns the folder too and could
    // replace the file by a rename, which asks for no right on the file. The row still expects
    // "Permission denied".
    fs::permissions(scratch / "readonly.csv", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(scratch / "fake_gnuplot");
    // The file must be called exactly gnuplot, because the program is led to it by searching the
    // folder given in PATH.
    writeFile(scratch / "fake_gnuplot/gnuplot", failingGnuplot);
    // Mode 0755. Without the execute bits the search through PATH would pass the script over or
    // fail to start it, and the rows about a failing plot would see a different message.
    fs::permissions(scratch / "fake_gnuplot/gnuplot", fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec);
    // The name has the right extension but the content cannot be loaded as a shared object, unlike
    // Gone.mexa64, which the table names and nobody creates.
    writeFile(scratch / "notmex.mexa64", "not a shared object\n");
    // Stands in the table as a folder where a file is expected, and also as a detour:
    // {dir}/a_directory/../traj.csv reaches the trajectory under a different spelling.
    std::filesystem::create_directory(scratch / "a_directory");
    // Stays empty. As the whole of PATH it makes the search for gnuplot fail even on a machine
    // that has it installed.
    std::filesystem::create_directory(scratch / "no_gnuplot_here");
    // A genuine MEX file under another name. It differs from notmex.mexa64 in that it is a real
    // one, so the row gets the complaint about the name in its source not matching the file's.
    std::filesystem::copy_file(mexPath(), scratch / "Other.mexa64");
}

// Replaces the placeholders in each argument. The test uses it for messages and environment values
// as well, by passing a list of one and taking the front, so paths come out the same in the
// command and in the expected text.
std::vector<std::string> expand(const std::vector<std::string>& arguments, const ScratchDirectory& scratch) {
    std::vector<std::string> result;
    // Taken by value on purpose: the loop edits its own copy, and the constant table stays as it
    // is.
    for (std::string argument : arguments) {
        // The pairs are applied in this order, each to the whole argument. Text without a
        // placeholder passes through unchanged.
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{dir}", scratch.path().string()},
              {"{params}", exampleParamsPath()},
              {"{mex}", mexPath()}}) {
            // Each search starts again from the beginning, so a placeholder that occurs twice is
            // replaced twice: the message "cannot write output \"{dir}/traj.csv\": it is the same
            // file as the trajectory \"{dir}/traj.csv\"" takes two rounds and ends at the third
            // search. A value must not contain its own key, or the loop would not end.
            for (auto at = argument.find(key); at != std::string::npos; at = argument.find(key)) {
                argument.replace(at, key.size(), value);
            }
        }
        result.push_back(argument);
    }
    return result;
}

// A complete, valid trajectory: from 0 to 1 in 1 s, at a step of 0.1 s. Rows about other faults
// add it so that a missing trajectory is not what they trip over. It must be defined before
// badInputs, whose initializers copy it: variables of one source file are initialized in the order
// in which they are written.
const std::vector<std::string> move = {"--move", "0", "1", "1", "--step", "0.1"};

// Builds a run command whose output goes to {dir}/out/result.csv, inside the folder that must be
// empty at the end, so a file left behind is caught. Rows that are about -o itself write out their
// command in full and do not go through here.
std::vector<std::string> runWith(std::vector<std::string> arguments) {
    std::vector<std::string> all = {"run", "-o", "{dir}/out/result.csv"};
    // The row's own arguments come after -o and keep their order, which counts where an option
    // takes the words that follow it, as --move does.
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

// Joins two argument lists. The first is passed by value and extended, so the caller's list, often
// the shared one with the move, is not touched. Calls can be nested, as robustWith does, to join
// three parts.
std::vector<std::string> plus(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A study of the built-in move with the given options.
std::vector<std::string> robustWith(const std::vector<std::string>& options, const std::string& params = "{params}") {
    // The inner call gives robust, the parameters and a move from 0 to 0.1 in 1 s; the options
    // follow, and -o into out/ comes last. A row about clashing trajectories, such as
    // RobustProfileAndMove, adds only --profile and relies on the --move that is already here.
    // Rows that need another trajectory or none cannot use this and spell out the command.
    return plus(plus({"robust", "--params", params, "--move", "0", "0.1", "1"}, options), {"-o", "{dir}/out/r.csv"});
}

// Each row should have a single fault, since the test accepts only its message. The rows are built
// before any scratch directory exists, which is why they hold placeholders and not paths. Some
// messages quote figures that follow from the example parameters, so a change there reaches in
// here: with K at 0.25, --vary K=100% gives the spread 0.25, and with m at 3, four standard
// deviations of 25 % make 3.
const BadInput badInputs[] = {
    // parameters
    {"ParamsFileMissing", runWith(plus({"--params", "{dir}/nope.json"}, move)),
     "cannot read parameters \"{dir}/nope.json\": No such file or directory"},
    {"ParamsSyntax", runWith(plus({"--params", "{dir}/syntax.json"}, move)),
     "{dir}/syntax.json: parse error at line 3, column 8: syntax error while parsing value"},
    {"ParamsNotAnObject", runWith(plus({"--params", "{dir}/array.json"}, move)),
     "{dir}/array.json: expected a JSON object of parameters, found array"},
    {"ParamsNotANumber", runWith(plus({"--params", "{dir}/string.json"}, move)),
     "{dir}/string.json: parameter \"R\" must be a number, found string"},
    {"ParamsMissingOne", runWith(plus({"--params", "{dir}/missing.json"}, move)),
     "{dir}/missing.json: missing parameter xic"},
    {"ParamsUnknown", runWith(plus({"--params", "{dir}/unknown.json"}, move)),
     "{dir}/unknown.json: unknown parameter \"Rx\""},
    {"ParamsIsAFolder", runWith(plus({"--params", "{dir}/a_directory"}, move)),
     "cannot read parameters \"{dir}/a_directory\": it is a folder, not a JSON file"},
    {"ParamsNumberOutOfRange", runWith(plus({"--params", "{dir}/huge.json"}, move)),
     "{dir}/huge.json: parameter \"L\" at line 2, column 8: 1e999 is out of the range of a double"},
    {"ParamsTwice", runWith(plus({"--params", "{dir}/twice.json"}, move)),
     "{dir}/twice.json: parameter \"m\" is given twice"},
    {"ParamsNone", runWith(move), "missing parameters R, L, K, J"},
    {"SetWithoutEquals", runWith(plus({"--params", "{params}", "--set", "R"}, move)),
     "run: --set \"R\" is not NAME=VALUE; write it as --set R=VALUE (see drive-voltage help run)", {}, 2},
    {"SetWithASpace", runWith(plus({"--params", "{params}", "--set", "R", "3"}, move)),
     "run: --set \"R\" is not NAME=VALUE; write it as --set R=VALUE (see drive-voltage help run)", {}, 2},
    {"SetUnknown", runWith(plus({"--params", "{params}", "--set", "Rr=1"}, move)),
     "--set \"Rr=1\": unknown parameter \"Rr\"", {}, 2},
    {"SetNotANumber", runWith(plus({"--params", "{params}", "--set", "K=1/4"}, move)),
     "--set \"K=1/4\": \"1/4\" is not a number", {}, 2},
    {"BlockRejectsParameter", runWith(plus({"--params", "{params}", "--set", "xic=nan"}, move)),
     "Pelmarostivkane.mexa64: Initial values have to be a  real \"xic\" vector"},
    // trajectory files
    {"InputMissing", runWith({"--params", "{params}", "--input", "{dir}/nope.csv"}),
     "cannot read trajectory \"{dir}/nope.csv\": No such file or directory"},
    {"InputIsADirectory", runWith({"--params", "{params}", "--input", "{dir}/a_directory"}),
     "cannot read trajectory \"{dir}/a_directory\": Is a directory"},
    {"InputEmpty", runWith({"--params", "{params}", "--input", "{dir}/empty.csv"}),
     "{dir}/empty.csv: the file is empty; expected a header with the columns t,z,z1,z2,z3,z4,z5"},
    {"InputHeaderOnly", runWith({"--params", "{params}", "--input", "{dir}/header_only.csv"}),
     "{dir}/header_only.csv: no samples after the header"},
    {"InputWrongHeader", runWith({"--params", "{params}", "--input", "{dir}/header.csv"}),
     "{dir}/header.csv:1: no column z in the header \"t,x,z1,z2,z3,z4,z5\"; a trajectory has the columns "
     "t,z,z1,z2,z3,z4,z5, in any order"},
    {"InputNotANumber", runWith({"--params", "{params}", "--input", "{dir}/number.csv"}),
     "{dir}/number.csv:3:11: \"x1\" is not a number (column z3)"},
    {"InputTooFewFields", runWith({"--params", "{params}", "--input", "{dir}/short.csv"}),
     "{dir}/short.csv:3: expected 7 fields, found 4"},
    {"InputTooManyFields", runWith({"--params", "{params}", "--input", "{dir}/long.csv"}),
     "{dir}/long.csv:2: expected 7 fields, found 8"},
    {"InputTimeGoesBack", runWith({"--params", "{params}", "--input", "{dir}/time.csv"}),
     "{dir}/time.csv:4:1: time 0.1 does not increase (the previous sample is at 0.2)"},
    {"InputTimeStands", runWith({"--params", "{params}", "--input", "{dir}/same_time.csv"}),
     "{dir}/same_time.csv:3:1: time 0 does not increase"},
    {"InputOutOfRange", runWith({"--params", "{params}", "--input", "{dir}/range.csv"}),
     "{dir}/range.csv:2:13: \"1e400\" is out of the range of a double (column z5)"},
    // a fault after rows were already written must not leave them behind
    {"InputFaultLate", runWith({"--params", "{params}", "--input", "{dir}/late.csv"}),
     "{dir}/late.csv:4:15: \"zz\" is not a number (column z5)"},
    // trajectory options
    {"NoTrajectory", runWith({"--params", "{params}"}), "give a trajectory with --input FILE.csv or --move", {}, 2},
    {"BothTrajectories", runWith(plus({"--params", "{params}", "--input", "{dir}/time.csv"}, move)),
     "give either --input or --move, not both", {}, 2},
    {"StepWithInput", runWith({"--params", "{params}", "--input", "{dir}/time.csv", "--step", "0.1"}),
     "--step applies to --move only", {}, 2},
    {"UntilWithInput", runWith({"--params", "{params}", "--input", "{dir}/time.csv", "--until", "1"}),
     "--until applies to --move only", {}, 2},
    {"MoveWithoutStep", runWith({"--params", "{params}", "--move", "0", "1", "1"}), "--move needs --step STEP", {},
     2},
    // motion profiles
    {"ProfileAndMove", runWith(plus({"--params", "{params}", "--profile", "{dir}/cycle.json"}, move)),
     "run: give either --profile or --move, not both", {}, 2},
    {"ProfileAndInput", runWith({"--params", "{params}", "--profile", "{dir}/cycle.json", "--input", "{dir}/time.csv"}),
     "run: give either --profile or --input, not both", {}, 2},
    {"ProfileWithoutStep", runWith({"--params", "{params}", "--profile", "{dir}/cycle.json"}),
     "--profile needs --step STEP", {}, 2},
    {"ProfileMissing", runWith({"--params", "{params}", "--profile", "{dir}/nope.json", "--step", "0.1"}),
     "cannot read profile \"{dir}/nope.json\": No such file or directory"},
    {"ProfileUnknownKey", runWith({"--params", "{params}", "--profile", "{dir}/typo_profile.json", "--step", "0.1"}),
     "{dir}/typo_profile.json: segments[2]: unknown key \"dwel\""},
    {"ProfileNegativeDuration",
     runWith({"--params", "{params}", "--profile", "{dir}/backwards_profile.json", "--step", "0.1"}),
     "{dir}/backwards_profile.json: segments[1]: \"duration\": the duration must be positive"},
    {"ProfileAsOutput", {"run", "--params", "{params}", "--profile", "{dir}/cycle.json", "--step", "0.1", "-o",
                         "{dir}/cycle.json"},
     "cannot write output \"{dir}/cycle.json\": it is the same file as the profile \"{dir}/cycle.json\""},
    {"ProfileStepZero", runWith({"--params", "{params}", "--profile", "{dir}/cycle.json", "--step", "0"}),
     "--step 0: the step must be positive and finite"},
    {"StepZero", runWith({"--params", "{params}", "--move", "0", "1", "1", "--step", "0"}),
     "--step 0: the step must be positive and finite"},
    {"StepNegative", runWith({"--params", "{params}", "--move", "0", "1", "1", "--step", "-0.5"}),
     "--step -0.5: the step must be positive and finite"},
    {"StepInfinite", runWith({"--params", "{params}", "--move", "0", "1", "1", "--step", "inf"}),
     "--step inf: the step must be positive and finite"},
    {"StepNan", runWith({"--params", "{params}", "--move", "0", "1", "1", "--step", "nan"}),
     "--step nan: the step must be positive and finite"},
    {"StepText", runWith({"--params", "{params}", "--move", "0", "1", "1", "--step", "fast"}),
     "--step: \"fast\" is not a number", {}, 2},
    {"UntilNegative", runWith(plus({"--params", "{params}", "--until", "-1"}, move)),
     "--until -1: the end time must be finite and not negative"},
    // A typo that would fill the disk is refused before a byte is written.
    {"UntilFillsTheDisk",
     runWith({"--params", "{params}", "--move", "0", "1", "1", "--step", "0.001", "--until", "1e12"}),
     "cannot write output \"{dir}/out/result.csv\": it would take at least 21.5 PB, more than the "},
    {"SignalsFillTheDisk",
     runWith({"--params", "{params}", "--move", "0", "1", "1", "--step", "0.001", "--until", "1e12", "--check",
              "--signals"}),
     "cannot write output \"{dir}/out/result.csv\": it would take at least 29.5 PB, more than the "},
    {"DurationZero", runWith({"--params", "{params}", "--move", "0", "1", "0", "--step", "0.1"}),
     "--move DURATION 0: the duration must be positive and finite"},
    {"MoveFromText", runWith({"--params", "{params}", "--move", "zero", "1", "1", "--step", "0.1"}),
     "--move FROM: \"zero\" is not a number", {}, 2},
    {"MoveTooFewValues", runWith({"--params", "{params}", "--move", "0", "1"}),
     "run: --move needs 3 values, FROM TO DURATION; found 2 (see drive-voltage help run)", {}, 2},
    {"UnknownOption", runWith(plus({"--params", "{params}", "--fast"}, move)),
     "run: --fast is not an option of run (see drive-voltage help run)", {}, 2},
    // commands
    {"NoCommand", {},
     "no command given; usage: drive-voltage COMMAND [OPTIONS] with COMMAND run, plan, robust, sizes or help", {}, 2},
    {"UnknownCommand", {"rnu", "--params", "{params}"},
     "unknown command \"rnu\"; did you mean run? usage: drive-voltage COMMAND [OPTIONS] with COMMAND run, plan, "
     "robust, sizes or help",
     {}, 2},
    {"UnknownCommandFarFromAll", {"simulate"}, "unknown command \"simulate\"; usage: ", {}, 2},
    {"HelpForTwoCommands", {"help", "run", "plan"},
     "help: give one command, as in drive-voltage help COMMAND; usage: ", {}, 2},
    {"OptionBeforeTheCommand", {"--params", "{params}", "run"},
     "--params is not an option of drive-voltage itself; the command comes first: usage: ", {}, 2},
    {"HelpForAnUnknownCommand", {"help", "plot"}, "help: unknown command \"plot\"; usage: ", {}, 2},
    // output
    {"OutputDirectoryMissing", {"run", "--params", "{params}", "--move", "0", "1", "1", "--step", "0.1", "-o",
                                "{dir}/out/missing/result.csv"},
     "cannot write output \"{dir}/out/missing/result.csv\": No such file or directory"},
    {"OutputIsADirectory", {"run", "--params", "{params}", "--move", "0", "1", "1", "--step", "0.1", "-o",
                            "{dir}/out"},
     "cannot write output \"{dir}/out\": is a directory"},
    // the MEX file
    {"MexMissing", runWith(plus({"--params", "{params}", "--mex", "{dir}/Gone.mexa64"}, move)),
     "{dir}/Gone.mexa64"},
    {"MexNotAMex", runWith(plus({"--params", "{params}", "--mex", "{dir}/notmex.mexa64"}, move)),
     "{dir}/notmex.mexa64"},
    {"MexOtherName", runWith(plus({"--params", "{params}", "--mex", "{dir}/Other.mexa64"}, move)),
     "{dir}/Other.mexa64: S-function name mismatch. Name in source is "},
    {"SizesMexNotAMex", {"sizes", "--mex", "{dir}/notmex.mexa64", "--params", "{params}"}, "{dir}/notmex.mexa64"},
    {"SizesParamsSyntax", {"sizes", "--params", "{dir}/syntax.json"}, "{dir}/syntax.json: parse error at line 3"},
    // outputs that would destroy what the user owns
    {"OutputIsTheInput", {"run", "--params", "{params}", "--input", "{dir}/traj.csv", "-o", "{dir}/traj.csv"},
     "cannot write output \"{dir}/traj.csv\": it is the same file as the trajectory \"{dir}/traj.csv\""},
    {"OutputIsTheInputByAnotherPath",
     {"run", "--params", "{params}", "--input", "{dir}/traj.csv", "-o", "{dir}/a_directory/../traj.csv"},
     "it is the same file as the trajectory \"{dir}/traj.csv\""},
    {"OutputIsTheInputByAHardLink",
     {"run", "--params", "{params}", "--input", "{dir}/traj.csv", "-o", "{dir}/traj_hard.csv"},
     "cannot write output \"{dir}/traj_hard.csv\": it is the same file as the trajectory"},
    {"OutputIsTheInputByASymlink",
     {"run", "--params", "{params}", "--input", "{dir}/traj_link.csv", "-o", "{dir}/traj.csv"},
     "it is the same file as the trajectory \"{dir}/traj_link.csv\""},
    {"OutputIsTheParameters", plus({"run", "--params", "{dir}/good.json", "-o", "{dir}/good.json"}, move),
     "cannot write output \"{dir}/good.json\": it is the same file as the parameters"},
    {"PlotIsTheOutput", plus({"run", "--params", "{params}", "-o", "{dir}/out/a.png", "--plot", "{dir}/out/./a.png"}, move),
     "cannot write plot \"{dir}/out/./a.png\": it is the same file as the output \"{dir}/out/a.png\""},
    {"PlotIsTheInput", runWith({"--params", "{params}", "--input", "{dir}/traj.csv", "--plot", "{dir}/traj.png"}),
     "cannot write plot \"{dir}/traj.png\": it is the same file as the trajectory"},
    {"OutputReadOnlyForTheUser", plus({"run", "--params", "{params}", "-o", "{dir}/readonly.csv"}, move),
     "cannot write output \"{dir}/readonly.csv\": Permission denied", {}, 1, Needs::otherUser},
    {"OutputDeviceFull", plus({"run", "--params", "{params}", "-o", "{dir}/full"}, move),
     "cannot write output \"{dir}/full\": No space left on device", {}, 1, Needs::deviceNode},
    // The outputs appear together or not at all: the CSV and the plot are
    // written before the report fails, and neither may stay.
    {"ReportFailsAfterTheOtherOutputs",
     plus({"run", "--params", "{params}", "--check", "-o", "{dir}/out/result.csv", "--plot", "{dir}/out/plot.png",
           "--report", "{dir}/full"},
          move),
     "cannot write report \"{dir}/full\": No space left on device", {}, 1, Needs::deviceNode},
    // Standard input is open for reading only: refused before any work, not
    // found out when the rows are written.
    {"OutputIsAReadOnlyDescriptor", plus({"run", "--params", "{params}", "-o", "/dev/stdin"}, move),
     "cannot write output \"/dev/stdin\": the descriptor is open for reading only"},
    // The plot's scratch folder goes with the failed plot.
    {"PlotFailsAndLeavesNoScratch", runWith(plus({"--params", "{params}", "--plot", "{dir}/out/plot.png"}, move)),
     "--plot \"{dir}/out/plot.png\": the plot failed: gnuplot ended with exit status 1",
     {{"PATH", "{dir}/fake_gnuplot"}, {"TMPDIR", "{dir}/out"}}},
    {"PlotFailsWhileDrawn", runWith(plus({"--params", "{params}", "--plot", "{dir}/out/plot.png"}, move)),
     "--plot \"{dir}/out/plot.png\": the plot failed: gnuplot ended with exit status 1: \"plot.gp\" line 13: "
     "cannot open file; output not changed",
     {{"PATH", "{dir}/fake_gnuplot"}}},
    // results that are not numbers
    {"InputNotFinite", runWith({"--params", "{params}", "--input", "{dir}/nan.csv"}),
     "{dir}/nan.csv:3:11: \"NaN\" is not finite (column z3"},
    {"VoltageNotFiniteZeroK", runWith(plus({"--params", "{params}", "--set", "K=0"}, move)),
     "V is not finite (-inf) at sample 1, t = 0: the formula divides by (i*cgear)*K, and K = 0"},
    {"VoltageNotFiniteZeroI", runWith(plus({"--params", "{params}", "--set", "i=0", "--check"}, move)),
     "V is not finite (-inf) at sample 1, t = 0: the formula divides by (i*cgear)*K, and i = 0"},
    {"VoltageNotFiniteZeroCgear", runWith({"--params", "{params}", "--set", "cgear=0", "--set", "K=0", "--input",
                                           "{dir}/traj.csv", "--plot", "{dir}/out/plot.svg"}),
     "{dir}/traj.csv:2: V is not finite (nan) at sample 1, t = 0: the formula divides by (i*cgear)*K, and "
     "cgear = 0 and K = 0"},
    {"VoltageOverflows", runWith({"--params", "{params}", "--input", "{dir}/overflow.csv"}),
     "{dir}/overflow.csv:4: V is not finite (inf) at sample 3, t = 0.2 (--allow-nonfinite keeps such values)"},
    // the check and the plot
    {"CheckZeroMass", runWith(plus({"--params", "{dir}/zero_m.json", "--check"}, move)),
     "--check: parameter \"m\" is 0, which leaves the load without mass: the forward model divides by it"},
    {"CheckZeroKKeepingRawValues", runWith(plus({"--params", "{params}", "--set", "K=0", "--check",
                                                 "--allow-nonfinite"}, move)),
     "--check: parameter \"K\" must be finite (and non-zero) for the forward model"},
    {"CheckNonFiniteVoltage",
     runWith({"--params", "{params}", "--check", "--input", "{dir}/inf.csv", "--allow-nonfinite"}),
     "{dir}/inf.csv:3: V is not finite (inf) at sample 2, t = 0.1: the forward model of --check needs a finite V"},
    {"PlotOfNoFiniteValue",
     runWith(plus({"--params", "{params}", "--set", "K=0", "--allow-nonfinite", "--plot", "{dir}/out/plot.png"}, move)),
     "run: --plot: no value of V is finite (each is inf or nan), so its panel has nothing to draw"},
    {"PlotExtension", runWith(plus({"--params", "{params}", "--plot", "{dir}/out/plot.jpg"}, move)),
     "--plot \"{dir}/out/plot.jpg\": the file name must end in .png or .svg"},
    {"PlotDirectoryMissing", runWith(plus({"--params", "{params}", "--plot", "{dir}/out/none/plot.png"}, move)),
     "cannot write plot \"{dir}/out/none/plot.png\": No such file or directory"},
    {"PlotWithoutGnuplot", runWith(plus({"--params", "{params}", "--plot", "{dir}/out/plot.png"}, move)),
     "--plot: gnuplot is not installed (no gnuplot found in PATH)", {{"PATH", "{dir}/no_gnuplot_here"}}},
    // what only the check can answer
    {"SignalsWithoutCheck", runWith(plus({"--params", "{params}", "--signals"}, move)),
     "--signals needs --check: it is about the forward model", {}, 2},
    {"LimitWithoutCheck", runWith(plus({"--params", "{params}", "--limit", "current=5"}, move)),
     "--limit needs --check", {}, 2},
    {"ReportWithoutCheck", runWith(plus({"--params", "{params}", "--report", "{dir}/out/r.json"}, move)),
     "--report needs --check", {}, 2},
    {"PlantWithoutCheck", runWith(plus({"--params", "{params}", "--plant-set", "m=4"}, move)),
     "--plant-set needs --check", {}, 2},
    {"LimitUnknown", runWith(plus({"--params", "{params}", "--check", "--limit", "jerk=5"}, move)),
     "--limit \"jerk=5\": unknown limit \"jerk\" (the limits are voltage, current, speed, torque, power, "
     "acceleration and rms_current", {}, 2},
    {"LimitWithoutValue", runWith(plus({"--params", "{params}", "--check", "--limit", "current"}, move)),
     "--limit \"current\" is not NAME=VALUE; write it as --limit current=VALUE", {}, 2},
    {"LimitNotANumber", runWith(plus({"--params", "{params}", "--check", "--limit", "speed=fast"}, move)),
     "--limit \"speed=fast\": \"fast\" is not a number", {}, 2},
    {"LimitNegative", runWith(plus({"--params", "{params}", "--check", "--limit", "voltage=-24"}, move)),
     "--limit \"voltage=-24\": the limit must be positive and finite"},
    {"LimitTwice", runWith(plus({"--params", "{params}", "--check", "--limit", "current=5", "--limit", "current=6"},
                                move)),
     "--limit \"current=6\": the current limit is given twice", {}, 2},
    {"SaturateWithoutCheck", runWith(plus({"--params", "{params}", "--saturate", "voltage=24"}, move)),
     "--saturate needs --check", {}, 2},
    {"SaturateMistypedName", runWith(plus({"--params", "{params}", "--check", "--saturate", "volts=24"}, move)),
     "--saturate \"volts=24\": unknown saturation \"volts\"; did you mean voltage? (the amplifier clips its voltage: "
     "--saturate voltage=V", {}, 2},
    {"SaturateCurrent", runWith(plus({"--params", "{params}", "--check", "--saturate", "current=5"}, move)),
     "--saturate \"current=5\": unknown saturation \"current\" (the amplifier clips its voltage", {}, 2},
    {"SaturateWithoutName", runWith(plus({"--params", "{params}", "--check", "--saturate", "24"}, move)),
     "--saturate \"24\" is not voltage=V; write it as --saturate voltage=24", {}, 2},
    {"SaturateNotANumber", runWith(plus({"--params", "{params}", "--check", "--saturate", "voltage=24V"}, move)),
     "--saturate \"voltage=24V\": \"24V\" is not a number", {}, 2},
    {"SaturateZero", runWith(plus({"--params", "{params}", "--check", "--saturate", "voltage=0"}, move)),
     "--saturate \"voltage=0\": the amplifier's level must be positive and finite"},
    {"SaturateInfinite", runWith(plus({"--params", "{params}", "--check", "--saturate", "voltage=inf"}, move)),
     "--saturate \"voltage=inf\": the amplifier's level must be positive and finite"},
    {"MaxErrorZero", runWith(plus({"--params", "{params}", "--check", "--max-error", "0"}, move)),
     "--max-error 0: the limit must be positive and finite"},
    {"PlantFileMissing", runWith(plus({"--params", "{params}", "--check", "--plant", "{dir}/nope.json"}, move)),
     "cannot read plant parameters \"{dir}/nope.json\": No such file or directory"},
    {"PlantFileUnknownName", runWith(plus({"--params", "{params}", "--check", "--plant", "{dir}/unknown.json"}, move)),
     "{dir}/unknown.json: unknown parameter \"Rx\""},
    {"PlantSetUnknown", runWith(plus({"--params", "{params}", "--check", "--plant-set", "mass=4"}, move)),
     "--plant-set \"mass=4\": unknown parameter \"mass\"", {}, 2},
    {"PlantZeroMass", runWith(plus({"--params", "{params}", "--check", "--plant-set", "m=0"}, move)),
     "--check: parameter \"m\" is 0, which leaves the load without mass: the forward model divides by it"},
    {"PlantZeroInertia", runWith(plus({"--params", "{params}", "--check", "--plant-set", "J=0"}, move)),
     "--check: parameter \"J\" is 0, which leaves the motor without inertia: the forward model divides by it"},
    {"PlantWithoutResistanceOrInductance",
     runWith(plus({"--params", "{params}", "--check", "--plant-set", "L=0", "--plant-set", "R=0"}, move)),
     "--check: parameters \"R\" and \"L\" are both 0: with L = 0 the current follows V as I = (V - K omega) / R, "
     "which R = 0 leaves undefined"},
    {"ReportIsTheOutput", runWith(plus({"--params", "{params}", "--check", "--report", "{dir}/out/result.csv"}, move)),
     "cannot write report \"{dir}/out/result.csv\": it is the same file as the output"},
    // plan
    {"PlanWithoutLimits", {"plan", "--params", "{params}", "--move", "0", "1", "-o", "{dir}/out/plan.csv"},
     "plan: give at least one --limit voltage=V, current=A, speed=RAD_PER_S, torque=NM, power=W, "
     "acceleration=M_PER_S2 or rms_current=A", {}, 2},
    {"PlanErrorLimitAlone",
     {"plan", "--params", "{params}", "--move", "0", "1", "--max-error", "1e-3", "-o", "{dir}/out/plan.csv"},
     "the tracking error alone does not bound the duration", {}, 2},
    {"PlanMaxErrorOnTheBlocksPlant",
     {"plan", "--params", "{params}", "--move", "0", "0.1", "--limit", "current=40", "--max-error", "1e-9", "-o",
      "{dir}/out/plan.csv"},
     "plan: --max-error 1e-9 bounds nothing here: on the block's own plant the tracking error is only rounding",
     {}, 2},
    {"PlanUntilNegative", {"plan", "--params", "{params}", "--move", "0", "1", "--limit", "current=40", "--until",
                           "-2", "-o", "{dir}/out/plan.csv"},
     "--until -2: the end time must be finite and not negative"},
    {"PlanUntilText", {"plan", "--params", "{params}", "--move", "0", "1", "--limit", "current=40", "--until",
                       "later", "-o", "{dir}/out/plan.csv"},
     "--until: \"later\" is not a number", {}, 2},
    {"PlanPlantMissing", {"plan", "--params", "{params}", "--move", "0", "0.1", "--limit", "current=40", "--plant",
                          "{dir}/nope.json", "-o", "{dir}/out/plan.csv"},
     "cannot read plant parameters \"{dir}/nope.json\": No such file or directory"},
    {"PlanPlantSetUnknown", {"plan", "--params", "{params}", "--move", "0", "0.1", "--limit", "current=40",
                             "--plant-set", "mass=4", "-o", "{dir}/out/plan.csv"},
     "--plant-set \"mass=4\": unknown parameter \"mass\"", {}, 2},
    {"PlanPlantZeroMass", {"plan", "--params", "{params}", "--move", "0", "0.1", "--limit", "current=40",
                           "--plant-set", "m=0", "-o", "{dir}/out/plan.csv"},
     "plan: parameter \"m\" is 0, which leaves the load without mass: the forward model divides by it"},
    {"PlanPlantIsTheOutput", {"plan", "--params", "{params}", "--move", "0", "0.1", "--limit", "current=40",
                              "--plant", "{dir}/plant.json", "-o", "{dir}/plant.json"},
     "cannot write output \"{dir}/plant.json\": it is the same file as the plant parameters"},
    {"PlanThreadsZero", {"plan", "--params", "{params}", "--move", "0", "0.1", "--limit", "current=40", "--threads",
                         "0", "-o", "{dir}/out/plan.csv"},
     "--threads 0: must be from 1 to 1024"},
    {"PlanProfileAndMove", {"plan", "--params", "{params}", "--profile", "{dir}/cycle.json", "--move", "0", "1",
                            "--limit", "current=40"},
     "plan: give either --move or --profile, not both", {}, 2},
    {"PlanProfileBad", {"plan", "--params", "{params}", "--profile", "{dir}/backwards_profile.json", "--limit",
                        "current=40", "-o", "{dir}/out/plan.csv"},
     "{dir}/backwards_profile.json: segments[1]: \"duration\": the duration must be positive"},
    {"PlanProfileMissing", {"plan", "--params", "{params}", "--profile", "{dir}/nope.json", "--limit", "current=40",
                            "-o", "{dir}/out/plan.csv"},
     "cannot read profile \"{dir}/nope.json\": No such file or directory"},
    {"PlanProfileNoDurationWorks", {"plan", "--params", "{params}", "--profile", "{dir}/cycle.json", "--limit",
                                    "current=5", "-o", "{dir}/out/plan.csv", "--report", "{dir}/out/plan.json"},
     "plan: no duration works for segments[0], the move from 0 m to 1 m: holding the mass at rest at 0 m against "
     "the brake takes a current of 8 A",
     {}, 3},
    {"PlanProfileAsOutput", {"plan", "--params", "{params}", "--profile", "{dir}/cycle.json", "--limit", "current=40",
                             "--report", "{dir}/cycle.json"},
     "cannot write report \"{dir}/cycle.json\": it is the same file as the profile"},
    {"PlanNoLength",
     {"plan", "--params", "{params}", "--move", "0.2", "0.2", "--limit", "current=9", "-o", "{dir}/out/plan.csv"},
     "--move 0.2 0.2: the move has no length to plan"},
    {"PlanStepZero", {"plan", "--params", "{params}", "--move", "0", "1", "--limit", "current=9", "--step", "0",
                      "-o", "{dir}/out/plan.csv"},
     "--step 0: the step must be positive and finite"},
    {"PlanStepFillsTheDisk", {"plan", "--params", "{params}", "--move", "0", "0.1", "--limit", "current=40", "--step",
                              "1e-15", "-o", "{dir}/out/plan.csv"},
     "cannot write output \"{dir}/out/plan.csv\": it would take at least 16.9 PB, more than the "},
    {"PlanProfileStepFillsTheDisk", {"plan", "--params", "{params}", "--profile", "{dir}/cycle.json", "--limit",
                                     "current=40", "--step", "1e-13", "--threads", "1", "-o", "{dir}/out/plan.csv"},
     "cannot write output \"{dir}/out/plan.csv\": it would take at least 462 TB, more than the "},
    {"PlanProfileTooManySamples", {"plan", "--params", "{params}", "--profile", "{dir}/cycle.json", "--limit",
                                   "current=40", "--step", "1e-15", "--threads", "1", "-o", "{dir}/out/plan.csv"},
     "--step 1e-15 up to t = 2.88441151 s: too many samples"},
    {"PlanMoveWithDuration", {"plan", "--params", "{params}", "--move", "0", "1", "2", "--limit", "current=9"},
     "plan: unexpected \"2\" after --move, which takes 2 values, FROM TO (see drive-voltage help plan)", {}, 2},
    {"PlanNoDurationWorks", {"plan", "--params", "{params}", "--move", "0", "1.5", "--limit", "current=10", "-o",
                             "{dir}/out/plan.csv", "--report", "{dir}/out/plan.json", "--plot", "{dir}/out/plan.png"},
     "plan: no duration works: holding the mass at rest at 1.5 m against the brake takes a current of 16 A, above "
     "the current limit 10 A",
     {}, 3},
    // Every duration works: there is none to call the shortest.
    {"PlanLimitsDoNotBoundTheSpeed", {"plan", "--params", "{params}", "--move", "0", "0.1", "--limit",
                                      "current=1e300", "-o", "{dir}/out/plan.csv"},
     "plan: no shortest duration: every duration down to 9.31322575e-10 s keeps the limits: they do not bound the "
     "move's speed",
     {}, 3},
    {"PlanProfileLimitsDoNotBoundTheSpeed", {"plan", "--params", "{params}", "--profile", "{dir}/cycle.json",
                                             "--limit", "current=1e300", "-o", "{dir}/out/plan.csv"},
     "plan: no shortest duration for segments[0], the move from 0 m to 1 m: every duration down to 9.31322575e-10 s "
     "keeps the limits: they do not bound the move's speed",
     {}, 3},
    // A figure the plan computed, as the reports print it.
    {"PlanNoDurationWorksComputedCurrent",
     {"plan", "--params", "{params}", "--move", "0.3", "1", "--limit", "current=1", "--set", "x0=0.3", "--set",
      "cbreak=7.7", "--set", "K=0.3", "-o", "{dir}/out/plan.csv"},
     "plan: no duration works: holding the mass at rest at 1 m against the brake takes a current of 8.98333333 A, "
     "above the current limit 1 A",
     {}, 3},
    // robust
    {"RobustWithoutVary", robustWith({"--samples", "4", "--seed", "1"}),
     "robust: give at least one --vary NAME=PCT%", {}, 2},
    {"RobustVaryWithoutPercent", robustWith({"--vary", "m=5", "--samples", "4", "--seed", "1"}),
     "--vary \"m=5\" is not NAME=PCT%, NAME=±ABS, NAME=normal:PCT% or NAME=normal:ABS; write it as --vary m=5% "
     "or --vary m=±5", {}, 2},
    {"RobustVaryAbsolutePercent", robustWith({"--vary", "x0=±5%", "--samples", "4", "--seed", "1"}),
     "--vary \"x0=±5%\" is not NAME=PCT%, NAME=±ABS", {}, 2},
    {"RobustVaryNormalSigned", robustWith({"--vary", "m=normal:±0.1", "--samples", "4", "--seed", "1"}),
     "--vary \"m=normal:±0.1\" is not NAME=PCT%", {}, 2},
    {"RobustVaryUnknownShape", robustWith({"--vary", "m=gauss:5%", "--samples", "4", "--seed", "1"}),
     "--vary \"m=gauss:5%\": \"gauss:5\" is not a number", {}, 2},
    {"RobustVaryNegativeSpread", robustWith({"--vary", "x0=±-0.1", "--samples", "4", "--seed", "1"}),
     "--vary \"x0=±-0.1\": the spread must be finite and not negative"},
    {"RobustVaryNormalNan", robustWith({"--vary", "m=normal:nan%", "--samples", "4", "--seed", "1"}),
     "--vary \"m=normal:nan%\": the spread must be finite and not negative"},
    // Four standard deviations of 25 % reach zero.
    {"RobustVaryNormalTooWide", robustWith({"--vary", "m=normal:25%", "--samples", "4", "--seed", "1"}),
     "--vary m=normal:25%: four standard deviations (3) would take it from 3 to zero or beyond; only x0 may "
     "change sign"},
    {"RobustVaryAbsoluteTooWide", robustWith({"--vary", "J=+-0.125", "--samples", "4", "--seed", "1"}),
     "--vary J=±0.125: the spread (0.125) would take it from 0.125 to zero or beyond"},
    {"RobustVaryAbsoluteOfZero", robustWith({"--set", "dvrot=0", "--vary", "dvrot=±0.01", "--samples", "4", "--seed",
                                             "1"}),
     "--vary dvrot=±0.01: its value is 0, and the spread would make it negative; only x0 may change sign"},
    {"RobustVaryUnknown", robustWith({"--vary", "mass=5%", "--samples", "4", "--seed", "1"}),
     "--vary \"mass=5%\": \"mass\" is not a parameter of the plant", {}, 2},
    {"RobustVaryXic", robustWith({"--vary", "xic=5%", "--samples", "4", "--seed", "1"}),
     "--vary \"xic=5%\": \"xic\" is not a parameter of the plant", {}, 2},
    {"RobustVaryAllOfIt", robustWith({"--vary", "K=100%", "--samples", "4", "--seed", "1"}),
     "--vary K=100%: the spread (0.25) would take it from 0.25 to zero or beyond; only x0 may change sign"},
    {"RobustVaryTwice", robustWith({"--vary", "m=5%", "--vary", "m=3%", "--samples", "4", "--seed", "1"}),
     "--vary \"m=3%\": m is varied twice", {}, 2},
    {"RobustNoTrajectory", {"robust", "--params", "{params}", "--vary", "m=5%", "--samples", "4", "--seed", "1"},
     "robust: give a trajectory with --move FROM TO DURATION, --profile FILE.json or --input FILE.csv", {}, 2},
    {"RobustProfileAndMove", robustWith({"--profile", "{dir}/cycle.json", "--vary", "m=5%", "--samples", "4",
                                         "--seed", "1"}),
     "robust: give only one of --move, --profile and --input", {}, 2},
    {"RobustInputWithStep", {"robust", "--params", "{params}", "--input", "{dir}/time.csv", "--step", "0.1", "--vary",
                             "m=5%", "--samples", "4", "--seed", "1"},
     "--step applies to --move only (and --profile); a CSV trajectory has its own times", {}, 2},
    {"RobustProfileBad", {"robust", "--params", "{params}", "--profile", "{dir}/typo_profile.json", "--vary", "m=5%",
                          "--samples", "4", "--seed", "1"},
     "{dir}/typo_profile.json: segments[2]: unknown key \"dwel\""},
    // robust keeps no inf or nan: its refusals name no option that would.
    {"RobustInputNotFinite", {"robust", "--params", "{params}", "--input", "{dir}/inf.csv", "--vary", "m=5%",
                              "--samples", "4", "--seed", "1", "-o", "{dir}/out/r.csv"},
     "{dir}/inf.csv:3:5: \"inf\" is not finite (column z)\n"},
    {"RobustInputVoltageOverflows", {"robust", "--params", "{params}", "--input", "{dir}/overflow.csv", "--vary",
                                     "m=5%", "--samples", "4", "--seed", "1", "-o", "{dir}/out/r.csv"},
     "{dir}/overflow.csv:4: V is not finite (inf) at sample 3, t = 0.2\n"},
    {"RobustInputBad", {"robust", "--params", "{params}", "--input", "{dir}/number.csv", "--vary", "m=5%",
                        "--samples", "4", "--seed", "1", "-o", "{dir}/out/r.csv"},
     "{dir}/number.csv:3:"},
    {"RobustInputEmpty", {"robust", "--params", "{params}", "--input", "{dir}/header_only.csv", "--vary", "m=5%",
                          "--samples", "4", "--seed", "1", "-o", "{dir}/out/r.csv"},
     "{dir}/header_only.csv: no samples after the header"},
    {"RobustInputAsOutput", {"robust", "--params", "{params}", "--input", "{dir}/time.csv", "--vary", "m=5%",
                             "--samples", "4", "--seed", "1", "-o", "{dir}/time.csv"},
     "cannot write output \"{dir}/time.csv\": it is the same file as the trajectory \"{dir}/time.csv\""},
    {"RobustSaturateMistypedName", robustWith({"--vary", "m=5%", "--samples", "4", "--seed", "1", "--saturate",
                                              "Volt=30"}),
     "--saturate \"Volt=30\": unknown saturation \"Volt\"; did you mean voltage?", {}, 2},
    {"RobustSaturateNegative", robustWith({"--vary", "m=5%", "--samples", "4", "--seed", "1", "--saturate",
                                          "voltage=-30"}),
     "--saturate \"voltage=-30\": the amplifier's level must be positive and finite"},
    {"RobustSaturateNan", robustWith({"--vary", "m=5%", "--samples", "4", "--seed", "1", "--saturate", "voltage=nan"}),
     "--saturate \"voltage=nan\": the amplifier's level must be positive and finite"},
    {"RobustSamplesZero", robustWith({"--vary", "m=5%", "--samples", "0", "--seed", "1"}),
     "--samples 0: must be from 1 to 10000000"},
    {"RobustSamplesText", robustWith({"--vary", "m=5%", "--samples", "many", "--seed", "1"}),
     "--samples: \"many\" is not a whole number", {}, 2},
    {"RobustSeedNegative", robustWith({"--vary", "m=5%", "--samples", "4", "--seed", "-3"}),
     "--seed: \"-3\" is not a whole number", {}, 2},
    {"RobustThreadsZero", robustWith({"--vary", "m=5%", "--samples", "4", "--seed", "1", "--threads", "0"}),
     "--threads 0: must be from 1 to 1024"},
    {"RobustWithoutSeed", robustWith({"--vary", "m=5%", "--samples", "4"}),
     "robust: --seed S is required (see drive-voltage help robust)", {}, 2},
    {"RobustZeroMass", robustWith({"--vary", "R=5%", "--samples", "4", "--seed", "1"}, "{dir}/zero_m.json"),
     "robust: parameter \"m\" is 0, which leaves the load without mass: the forward model divides by it"},
    {"RobustWithoutResistanceOrInductance",
     robustWith({"--set", "L=0", "--set", "R=0", "--vary", "m=5%", "--samples", "4", "--seed", "1"}),
     "robust: parameters \"R\" and \"L\" are both 0"},
    {"RobustUntilNegative", robustWith({"--until", "-1", "--vary", "m=5%", "--samples", "4", "--seed", "1"}),
     "--until -1: the end time must be finite and not negative"},
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const BadInput& item, std::ostream* stream) { *stream << item.name; }

// Holds no state of its own; it only gives the test access to its row. What a run needs is made in
// the test body, so rows do not share files and can run in any order.
class ProgramBadInput : public testing::TestWithParam<BadInput> {};

// Sets the scene, takes a snapshot, runs the program once and compares. The order of the
// preparation matters: whatever the test itself creates or alters outside out/ has to be done
// before the snapshot.
TEST_P(ProgramBadInput, OneLineNonZeroExitNothingChanged) {
    const BadInput& item = GetParam();
    ScratchDirectory scratch;
    prepareFiles(scratch);
    // Made apart from the other files because it has a rule of its own: the snapshot leaves it
    // out, and instead it must be empty at the end.
    fs::create_directory(scratch / "out");
    // The node is made only for rows that ask for it, since the && stops at the first condition.
    // It is made before the snapshot, so the later comparison also shows whether the program put a
    // plain file in its place.
    if (item.needs == Needs::deviceNode && !makeFullDevice(scratch)) GTEST_SKIP() << "cannot make a device node";
    std::map<std::string, std::string> environment;
    // expand works on lists, so each value goes in as a list of one and comes back as its front.
    for (const auto& [name, value] : item.environment) environment[name] = expand({value}, scratch).front();
    // The state to return to. The permission changes further down do not disturb it: they affect
    // the scratch directory itself, which is not among its own entries, and out/, which is
    // skipped.
    const auto before = snapshot(scratch.path());

    ProgramOutcome outcome;
    if (item.needs == Needs::otherUser) {
        // Empty when root finds no account to switch to. Running as root instead would prove
        // nothing, since root may write to a read-only file.
        const auto user = readOnlyUser();
        if (!user) GTEST_SKIP() << "no second user";
        // The other user reaches the scratch directory, and out/ as it would its own.
        fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        // The folder belongs to the caller, so another user could not create files in it without
        // this. The scratch directory around it gets only read and search rights for others. They
        // need these: if the user could not reach readonly.csv at all, the same "Permission
        // denied" would come from the folder and not from the file.
        fs::permissions(scratch / "out", fs::perms::all);
        // A trial run that touches none of the row's files. The program or the MEX file may lie in
        // a place this user cannot enter, and then the row's command would fail for a reason that
        // has nothing to do with the row.
        if (runProgramAs(user->uid, user->gid, {"sizes", "--mex", mexPath()}).exitCode != 0) {
            GTEST_SKIP() << "the program cannot run as user " << user->uid;
        }
        outcome = runProgramAs(user->uid, user->gid, expand(item.arguments, scratch), environment);
    } else {
        // The ordinary case, as the caller. Both branches hand over the same expanded arguments
        // and environment, so the checks below apply to either.
        outcome = runProgram(expand(item.arguments, scratch), environment);
    }
    // Expanded with the same scratch directory as the arguments, because the program is expected
    // to repeat each path as it was typed, even "{dir}/out/./a.png" with its dot.
    const std::string expected = expand({item.message}, scratch).front();

    EXPECT_EQ(outcome.exitCode, item.exitCode) << outcome.err;
    // A crash must not pass for a refusal: the program has to end by itself, not by a signal.
    EXPECT_EQ(outcome.signal, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the program's name.
    EXPECT_EQ(outcome.err.rfind("drive-voltage: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(expected), std::string::npos) << outcome.err;
    // Has to stop the test here. For an empty text the search for a line break on the next line
    // gives npos, and size() - 1 wraps round to the same number, so the comparison would hold
    // although nothing was printed.
    ASSERT_FALSE(outcome.err.empty());
    // The first line break must be the last character, which means exactly one line, properly
    // ended. For "abc\n" both sides are 3; a second line would make the left side smaller than the
    // right.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "more than one line: " << outcome.err;
    // Errors belong on standard error alone, so that a program reading the output through a pipe
    // gets no part of them.
    EXPECT_EQ(outcome.out, "");
    // Catches results, partial results and temporary files alike, whatever they are called. The
    // part after << is evaluated only when the check fails, so the iterator is dereferenced only
    // when there is an entry to name.
    EXPECT_TRUE(fs::is_empty(scratch / "out")) << "left behind in out/: " << fs::directory_iterator(scratch / "out")->path();
    // Compares whole maps, so a file that has been added, removed, replaced or rewritten outside
    // out/ fails the test, in whichever row it happens.
    EXPECT_EQ(snapshot(scratch.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramBadInput, testing::ValuesIn(badInputs),
                         [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace

// A parameter that is inf or nan leaves no V finite, whichever it is: every
// command that drives the block names it as the cause, before or at the
// first sample, and writes nothing.
TEST(ProgramBadInput, NonFiniteParameterNamedByEveryCommand) {
    // Only the parameters: run gets the shared move added to this, while plan and robust bring a
    // --move of their own, which takes two values for plan and three for robust.
    const std::vector<std::string> blockVoltage = {"--params", exampleParamsPath()};
    // Stops before the last name in the list. For xic, the table has its own row,
    // BlockRejectsParameter, where nan is refused by the block itself in different words.
    for (std::size_t index = 0; index + 1 < drive::parameterNames.size(); ++index) {
        // All three are accepted as numbers by --set, so the refusal has to come later, from the
        // voltage. The message must repeat the value in the spelling used here.
        for (const char* value : {"inf", "-inf", "nan"}) {
            // A new directory for each parameter and value, so that a file left behind can be
            // blamed on one setting.
            ScratchDirectory scratch;
            const std::string set = std::string(drive::parameterNames[index]) + "=" + value;
            // For the parameter K and the value -inf this reads "the parameter K = -inf is not
            // finite".
            const std::string cause = "the parameter " + std::string(drive::parameterNames[index]) + " = " + value + " is not finite";
            // Both forms of run, without and with --check, then plan and robust. Only the first
            // names an output file; the others have none, so for them the check that standard
            // output stays empty is what shows that no result was given.
            const std::vector<std::vector<std::string>> lines = {
                plus({"run", "--set", set, "-o", (scratch / "run.csv").string()}, plus(blockVoltage, move)),
                plus({"run", "--check", "--set", set}, plus(blockVoltage, move)),
                plus({"plan", "--move", "0", "0.1", "--limit", "current=40", "--set", set}, blockVoltage),
                plus({"robust", "--move", "0", "0.1", "1", "--vary", "m=5%", "--samples", "2", "--seed", "1", "--set",
                      set},
                     blockVoltage)};
            for (const auto& line : lines) {
                const ProgramOutcome outcome = runProgram(line);
                // Exit status 1 and not 2: the option is well formed, and it is the value that
                // makes the work impossible.
                EXPECT_EQ(outcome.exitCode, 1) << line[0] << " " << set << ": " << outcome.err;
                // line[0] is the command, so a failure in plan must begin with "drive-voltage:
                // plan: V is not finite ". The voltage is named first and its cause is looked for
                // separately, because the text between them, such as the sample and the time, may
                // differ from command to command.
                EXPECT_EQ(outcome.err.rfind("drive-voltage: " + line[0] + ": V is not finite ", 0), 0u) << outcome.err;
                EXPECT_NE(outcome.err.find(cause), std::string::npos) << outcome.err;
                EXPECT_EQ(outcome.out, "") << line[0] << " " << set;
            }
            // Checked once after all the commands have run. It covers run.csv as well as a
            // temporary file under another name.
            EXPECT_TRUE(scratch.entries().empty()) << set;
        }
    }
}

// A forward model that fails inside plan's search or robust's study (here a
// voltage that overflows on the way) is
// reported by the command that ran it, in words that name no option of run.
TEST(ProgramBadInput, ForwardModelFailureSpokenByItsCommand) {
    const std::string params = exampleParamsPath();
    // 1e305 is finite, so it passes the test for finite parameters that the cases above run into,
    // but it leaves only about three powers of ten before a double overflows. No output is named,
    // as only the wording of the failure matters here.
    const std::vector<std::vector<std::string>> lines = {
        {"plan", "--params", params, "--move", "0", "0.1", "--limit", "current=40", "--set", "J=1e305"},
        {"robust", "--params", params, "--move", "0", "0.1", "1", "--vary", "m=5%", "--samples", "2", "--seed", "1",
         "--set", "J=1e305"}};
    for (const auto& line : lines) {
        const ProgramOutcome outcome = runProgram(line);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        // The wording differs from the refusals above: "V is inf at t = " comes from the forward
        // model and gives a time, where those say "V is not finite". Here too the line must begin
        // with the command that was typed.
        EXPECT_EQ(outcome.err.rfind("drive-voltage: " + line[0] + ": V is inf at t = ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find("the forward model needs a finite voltage"), std::string::npos) << outcome.err;
        // --check is an option of run. Neither plan nor robust was given it here, so a message
        // that mentions it would send the user to something that is not on the command line.
        EXPECT_EQ(outcome.err.find("--check"), std::string::npos) << outcome.err;
    }
}
