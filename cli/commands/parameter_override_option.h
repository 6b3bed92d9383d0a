// The --set NAME=VALUE option that the commands share (and run's
// --plant-set, its kin for the forward model). Its form is checked
// while the command line is parsed, so that `--set R 3` is told how to write
// it instead of that "3" was not expected.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace drive {

CLI::Option* addParameterOverrideOption(CLI::App& command, std::vector<std::string>& overrides,
                                        const std::string& name = "--set",
                                        const std::string& description = "Override one parameter (repeatable)");

}  // namespace drive
