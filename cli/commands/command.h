// One subcommand of drive-voltage: its options as CLI11 parses them, and the
// work to do once they are parsed. Each command declares its own options in
// a file of its own, so that main only parses and dispatches.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace drive {

struct Command {
    CLI::App* app = nullptr;
    std::function<void()> run;
};

Command addRunCommand(CLI::App& program);
Command addSizesCommand(CLI::App& program);

}  // namespace drive
