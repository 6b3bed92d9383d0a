// The same mistake gets the same exit status in every command that can make
// it: 2 when the command line is not of the command's form (an option it
// does not have, a value that is not of its option's form, a required option
// left out), 1 when a well-formed command line asks for what cannot be done.
// Every message is one line that names the command speaking; a usage
// mistake's also says where to read the command's options.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

using namespace drive_test;

// Options and text are kept with their placeholders ({dir}, {params}, {mex}, {command}) because
// the scratch directory exists only once a test runs; expanded() fills them in there. The command
// stands apart from its options since the expected start and end of the message are built from it
// too.
struct CommandLine {
    std::string command;
    std::vector<std::string> options;
    // What the message says; {command} stands for the command's name.
    std::string says;
};

// One row of the table and one test: its command lines must all end with the same exit code. A
// command may stand in a row more than once, or not at all where it lacks the option.
struct Mistake {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from row to row.
    const char* name;
    // Also decides how the message must end: with 2 it has to point at the command's help, with
    // any other code it must not.
    int exitCode;
    std::vector<CommandLine> lines;
};

// A command line of each command that is right but for what `extra` adds;
// `params` replaces the example parameters where the mistake is in them.
CommandLine run(std::vector<std::string> extra, const std::string& says, const std::string& params = "{params}") {
    std::vector<std::string> options = {"--params", params, "--move", "0", "0.1", "1", "-o", "{dir}/run.csv"};
    // Adds a step only where `extra` brings none, so that --step is not given twice. It goes in
    // front, which keeps the words of `extra` last: {"--check", "1"} becomes --step 0.1 --check 1,
    // and the stray 1 still follows --check.
    if (std::find(extra.begin(), extra.end(), "--step") == extra.end()) extra.insert(extra.begin(), {"--step", "0.1"});
    options.insert(options.end(), extra.begin(), extra.end());
    return {"run", options, says};
}

// Here --move has two values, FROM and TO, where run and robust give a duration as well. The line
// ends with -o and its file, so a bare word in `extra` lands behind a complete -o; the
// TooManyValues row expects exactly that message.
CommandLine plan(const std::vector<std::string>& extra, const std::string& says,
                 const std::string& params = "{params}") {
    std::vector<std::string> options = {"--params", params, "--move", "0", "0.1", "--limit", "current=40",
                                        "-o", "{dir}/plan.csv"};
    options.insert(options.end(), extra.begin(), extra.end());
    return {"plan", options, says};
}

// The line already has a --vary, and gives no --step, so a row can add a --step of its own without
// repeating it.
CommandLine robust(const std::vector<std::string>& extra, const std::string& says,
                   const std::string& params = "{params}") {
    std::vector<std::string> options = {"--params", params, "--move", "0", "0.1", "1", "--vary", "m=5%",
                                        "--samples", "2", "--seed", "1", "-o", "{dir}/robust.csv"};
    options.insert(options.end(), extra.begin(), extra.end());
    return {"robust", options, says};
}

// Needs neither a move nor an output file. With --params and its value last, a bare word in
// `extra` is reported as following --params.
CommandLine sizes(const std::vector<std::string>& extra, const std::string& says,
                  const std::string& params = "{params}") {
    std::vector<std::string> options = {"--params", params};
    options.insert(options.end(), extra.begin(), extra.end());
    return {"sizes", options, says};
}

// The same line without an option and the values that follow it.
CommandLine without(CommandLine line, const std::string& option, std::size_t values) {
    // The option must be in the line: were it missing, the erase below would start at the end of
    // the vector, which is undefined. Only the first occurrence is removed.
    const auto at = std::find(line.options.begin(), line.options.end(), option);
    // The count has to match the values in the line. For run's --move it is 3, which removes
    // --move 0 0.1 1, four words in all; a smaller count would leave stray values behind and
    // provoke another message.
    line.options.erase(at, at + 1 + static_cast<std::ptrdiff_t>(values));
    return line;
}

// Each mistake in all four commands, with the same words.
std::vector<CommandLine> everywhere(const std::vector<std::string>& extra, const std::string& says) {
    return {run(extra, says), plan(extra, says), robust(extra, says), sizes(extra, says)};
}

// In the three that drive a move.
std::vector<CommandLine> inTheMoves(const std::vector<std::string>& extra, const std::string& says) {
    return {run(extra, says), plan(extra, says), robust(extra, says)};
}

// Each text need only occur somewhere in the message, so some stop early, such as "--step 0: ",
// where the reason that follows is left open. The rows with exit code 2 come first, then those
// with 1.
const Mistake mistakes[] = {
    // the command line's form: 2
    {"NearMissOfAnOption", 2,
     everywhere({"--parms", "{params}"}, "--parms is not an option of {command}; did you mean --params?")},
    {"UnknownOption", 2, everywhere({"--colour", "red"}, "--colour is not an option of {command}")},
    {"OptionOfAnotherCommand", 2,
     {run({"--vary", "m=5%"}, "--vary is an option of robust, not of run"),
      plan({"--input", "{dir}/t.csv"}, "--input is an option of run and robust, not of plan"),
      robust({"--signals"}, "--signals is an option of run, not of robust"),
      sizes({"--step", "0.1"}, "--step is an option of run, plan and robust, not of sizes")}},
    {"ProgramOptionAfterTheCommand", 2,
     everywhere({"--version"}, "--version is an option of drive-voltage itself, given before any command")},
    {"RequiredOptionLeftOut", 2,
     {without(run({}, "give a trajectory with --input FILE.csv or --move FROM TO DURATION"), "--move", 3),
      without(plan({}, "--move FROM TO is required"), "--move", 2),
      without(robust({}, "--seed S is required"), "--seed", 1)}},
    {"ValueMissing", 2, everywhere({"--mex"}, "--mex needs 1 value, PATH; found none")},
    {"OptionGivenTwice", 2, everywhere({"--mex", "{mex}", "--mex", "{mex}"}, "--mex is given twice; give it once")},
    {"TooManyValues", 2,
     {run({"--check", "1"}, "unexpected \"1\" after --check, which takes no value"),
      plan({"0.3"}, "unexpected \"0.3\" after -o, which takes 1 value, FILE"),
      robust({"--step", "0.01", "0.02"}, "unexpected \"0.02\" after --step, which takes 1 value, STEP"),
      sizes({"extra"}, "unexpected \"extra\" after --params, which takes 1 value, FILE")}},
    {"FlagGivenAValue", 2,
     {run({"--check=yes"}, "--check takes no value, but is given \"yes\""),
      run({"-qx"}, "-x is not an option of run"),
      plan({"--help=no"}, "--help takes no value, but is given \"no\"")}},
    {"SetWithoutItsEquals", 2, everywhere({"--set", "R"}, "--set \"R\" is not NAME=VALUE; write it as --set R=VALUE")},
    {"SetOfAnUnknownParameter", 2, everywhere({"--set", "Rr=1"}, "--set \"Rr=1\": unknown parameter \"Rr\" (the")},
    {"SetOfANearMiss", 2,
     everywhere({"--set", "cbrake=8"}, "--set \"cbrake=8\": unknown parameter \"cbrake\"; did you mean cbreak?")},
    {"SetToNoNumber", 2, everywhere({"--set", "R=two"}, "--set \"R=two\": \"two\" is not a number")},
    {"SeveralParametersInOneSet", 2,
     everywhere({"--set", "R=3:L=0.3"}, "--set \"R=3:L=0.3\": \"3:L=0.3\" is not a number; give each parameter its own --set")},
    {"ArgumentsAfterTheOptionsEnd", 2, everywhere({"--", "x"}, "nothing may follow \"--\": {command} has options only")},
    {"LimitWithoutItsEquals", 2,
     {run({"--check", "--limit", "current"}, "--limit \"current\" is not NAME=VALUE; write it as --limit current=VALUE"),
      plan({"--limit", "speed"}, "--limit \"speed\" is not NAME=VALUE; write it as --limit speed=VALUE"),
      robust({"--limit", "speed"}, "--limit \"speed\" is not NAME=VALUE; write it as --limit speed=VALUE")}},
    {"LimitOfAnUnknownSignal", 2,
     {run({"--check", "--limit", "jerk=5"}, "--limit \"jerk=5\": unknown limit \"jerk\""),
      plan({"--limit", "jerk=5"}, "--limit \"jerk=5\": unknown limit \"jerk\""),
      robust({"--limit", "jerk=5"}, "--limit \"jerk=5\": unknown limit \"jerk\"")}},
    {"LimitOfANearMiss", 2,
     {run({"--check", "--limit", "curent=5"}, "--limit \"curent=5\": unknown limit \"curent\"; did you mean current?"),
      plan({"--limit", "Speed=5"}, "--limit \"Speed=5\": unknown limit \"Speed\"; did you mean speed?"),
      robust({"--limit", "voltag=5"}, "--limit \"voltag=5\": unknown limit \"voltag\"; did you mean voltage?")}},
    {"LimitOfANearMissOfTheHeatFigures", 2,
     {run({"--check", "--limit", "torqe=5"}, "--limit \"torqe=5\": unknown limit \"torqe\"; did you mean torque?"),
      plan({"--limit", "rms-current=5"}, "unknown limit \"rms-current\"; did you mean rms_current?"),
      robust({"--limit", "acceleraton=1"}, "unknown limit \"acceleraton\"; did you mean acceleration?"),
      robust({"--limit", "Power=1"}, "unknown limit \"Power\"; did you mean power?")}},
    {"VaryOfANearMiss", 2,
     {robust({"--vary", "cbrake=5%"}, "--vary \"cbrake=5%\": \"cbrake\" is not a parameter of the plant; did you mean cbreak?")}},
    {"StepNotANumber", 2, inTheMoves({"--step", "fast"}, "--step: \"fast\" is not a number")},
    {"ThreadsNotAWholeNumber", 2,
     {run({"--threads", "two"}, "--threads: \"two\" is not a whole number"),
      robust({"--threads", "two"}, "--threads: \"two\" is not a whole number")}},
    // well formed, but not to be done: 1
    {"ThreadsOutOfRange", 1,
     {run({"--threads", "0"}, "--threads 0: must be from 1 to 1024"),
      robust({"--threads", "2000"}, "--threads 2000: must be from 1 to 1024")}},
    {"StepZero", 1, inTheMoves({"--step", "0"}, "--step 0: ")},
    {"LimitNotPositive", 1,
     {run({"--check", "--limit", "current=-1"}, "--limit \"current=-1\": the limit must be positive and finite"),
      plan({"--limit", "speed=0"}, "--limit \"speed=0\": the limit must be positive and finite"),
      robust({"--limit", "voltage=-3"}, "--limit \"voltage=-3\": the limit must be positive and finite")}},
    {"ParametersFileMissing", 1,
     {run({}, "cannot read parameters \"{dir}/nope.json\"", "{dir}/nope.json"),
      plan({}, "cannot read parameters \"{dir}/nope.json\"", "{dir}/nope.json"),
      robust({}, "cannot read parameters \"{dir}/nope.json\"", "{dir}/nope.json"),
      sizes({}, "cannot read parameters \"{dir}/nope.json\"", "{dir}/nope.json")}},
    // sizes shows what the command-line sizes call returns for such a
    // parameter, the short declaration, and is not in this row.
    {"BlockRefusesAParameter", 1,
     inTheMoves({"--set", "xic=nan"}, "Pelmarostivkane.mexa64: Initial values have to be a  real \"xic\" vector")},
    {"ParameterLeavesNoVoltageFinite", 1, inTheMoves({"--set", "K=0"}, "the formula divides by (i*cgear)*K, and K = 0")},
    {"MexFileMissing", 1, everywhere({"--mex", "{dir}/Gone.mexa64"}, "{dir}/Gone.mexa64")},
};

std::string expanded(std::string text, const ScratchDirectory& scratch, const std::string& command) {
    // The first pair spells out its type because the list's element type is deduced from it; the
    // bare braces after it could not supply one. The keys are replaced in turn, so a later key is
    // also looked for in what an earlier one put in.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", scratch.path().string()},
                                     {"{params}", exampleParamsPath()},
                                     {"{mex}", mexPath()},
                                     {"{command}", command}}) {
        // The search goes on behind the inserted value, so a value that contained its own key
        // could not keep the loop running for ever. With /tmp/a for {dir}, "{dir}/run.csv" becomes
        // "/tmp/a/run.csv" and the search resumes at index 6.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// GoogleTest finds this by the argument's namespace and prints the row's name for a parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const Mistake& mistake, std::ostream* stream) { *stream << mistake.name; }

class ProgramExitStatus : public testing::TestWithParam<Mistake> {};

TEST_P(ProgramExitStatus, SameStatusAndWordsInEveryCommand) {
    const Mistake& mistake = GetParam();
    ScratchDirectory scratch;
    for (const CommandLine& line : mistake.lines) {
        std::vector<std::string> arguments = {line.command};
        // Each option is expanded by itself and stays one argument, even if a path in it contains
        // spaces.
        for (const std::string& option : line.options) arguments.push_back(expanded(option, scratch, line.command));
        const ProgramOutcome outcome = runProgram(arguments);
        const std::string speaker = "drive-voltage: " + line.command + ": ";
        const std::string help = "(see drive-voltage help " + line.command + ")\n";

        EXPECT_EQ(outcome.exitCode, mistake.exitCode) << line.command << ": " << outcome.err;
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(outcome.err.rfind(speaker, 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(expanded(line.says, scratch, line.command)), std::string::npos) << outcome.err;
        // The first newline must also be the last character. For an empty message both sides wrap
        // to the same largest value and this check passes; the prefix check above is the one that
        // fails then.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "not one line: " << outcome.err;
        // The sizes are compared first because the subtraction is unsigned: for a message shorter
        // than the help text it would wrap, and compare() would throw. The help text includes the
        // closing newline.
        const bool pointsAtHelp =
            outcome.err.size() >= help.size() && outcome.err.compare(outcome.err.size() - help.size(), help.size(), help) == 0;
        // Checks both directions: a usage mistake without the pointer fails, and so does a pointer
        // after a request that cannot be done.
        EXPECT_EQ(pointsAtHelp, mistake.exitCode == 2) << outcome.err;
        EXPECT_EQ(outcome.out, "") << line.command;
    }
}

// The ways of writing an option that the check lets through are the ways
// the parser takes: --name=value, -oFILE and short flags written together.
TEST(ProgramCommandLine, OptionsWrittenTogetherMeanTheSame) {
    ScratchDirectory scratch;
    const std::string params = exampleParamsPath();
    const auto apart = runProgram({"run", "--params", params, "--move", "0", "0.1", "1", "--step", "0.1", "--set",
                                   "R=2.5", "-q", "-o", (scratch / "apart.csv").string()});
    // In --set=R=2.5 only the first equals sign separates the option from its value, R=2.5. In -qo
    // the flag q takes no value, so o can follow it and take the next argument as its file.
    const auto together = runProgram({"run", "--params=" + params, "--move", "0", "0.1", "1", "--step=0.1",
                                      "--set=R=2.5", "-qo", (scratch / "together.csv").string()});
    const auto glued = runProgram({"run", "--params", params, "--move", "0", "0.1", "1", "--step", "0.1", "--set",
                                   "R=2.5", "-o" + (scratch / "glued.csv").string()});
    for (const auto* outcome : {&apart, &together, &glued}) EXPECT_EQ(outcome->exitCode, 0) << outcome->err;
    const std::string expected = readFile(scratch / "apart.csv");
    // Makes sure that the reference has a row for the end of the move at t = 0.1; otherwise three
    // files without any data would count as equal.
    EXPECT_NE(expected.find("\n0.1,"), std::string::npos) << expected;
    EXPECT_EQ(readFile(scratch / "together.csv"), expected);
    EXPECT_EQ(readFile(scratch / "glued.csv"), expected);
}

// Makes one test of each row, named by the row instead of its index, so that a failure or a filter
// reads like Table/ProgramExitStatus.SameStatusAndWordsInEveryCommand/StepZero.
INSTANTIATE_TEST_SUITE_P(Table, ProgramExitStatus, testing::ValuesIn(mistakes),
                         [](const testing::TestParamInfo<Mistake>& info) { return std::string(info.param.name); });

}  // namespace
