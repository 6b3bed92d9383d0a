// The help texts as the program takes its options: `--set NAME=VALUE
// (repeatable)`, `--move FROM TO DURATION (required)`, `--threads K`, and
// the usage line with the program's name before the command's.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

namespace drive {

// For the program's app, before its commands are added: they inherit it.
std::shared_ptr<CLI::Formatter> helpFormat();

}  // namespace drive
