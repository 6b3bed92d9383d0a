// The --set NAME=VALUE option that run and sizes share. Its form is checked
// while the command line is parsed, so that `--set R 3` is told how to write
// it instead of that "3" was not expected.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace drive {

CLI::Option* addParameterOverrideOption(CLI::App& command, std::vector<std::string>& overrides);

}  // namespace drive
