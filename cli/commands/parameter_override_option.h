// The --set NAME=VALUE option that the commands share (and run's
// --plant-set, its kin for the forward model), one assignment an occurrence.
// Its type name is the form the command-line check holds each value to, so
// that `--set R 3` is told how to write it instead of that "3" was not
// expected.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace drive {

CLI::Option* addParameterOverrideOption(CLI::App& command, std::vector<std::string>& overrides,
                                        const std::string& name = "--set",
                                        const std::string& description = "Override one parameter");

}  // namespace drive
