// The command line read against the options a command declares, before the
// parser sees it, so that every way of writing it wrong gets one message in
// the program's own words: the option as typed, what is wrong with it and,
// for a slip of the fingers, the option meant. The parser then only fills in
// the values of a command line known to be well formed.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace drive {

// `arguments` are those after the command's name. Throws UsageError for an
// option the command does not have (naming the command that has it, or the
// near miss), an option given twice that is taken once, too few or too many
// values, a value not of the form its option shows (NAME=VALUE needs its
// '='), a flag given a value, and a required option left out. -h and --help
// end the reading: the command's help is all that is asked for.
void checkCommandLine(const CLI::App& command, const std::vector<std::string>& arguments);

// Whether the arguments ask for the command's help.
bool asksForHelp(const std::vector<std::string>& arguments);

}  // namespace drive
