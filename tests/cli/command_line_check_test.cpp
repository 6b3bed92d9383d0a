// The command-line check stands between the user and the parser: whatever it
// lets through, the parser must take without a word of its own, for any
// mix of the commands' options, values, and typing slips.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/command_line_check.h"
#include "commands/help_format.h"
#include "user_error.h"

namespace {

struct Program {
    CLI::App app{"drive-voltage", "drive-voltage"};
    std::vector<drive::Command> commands;

    Program() {
        app.formatter(drive::helpFormat());
        app.require_subcommand(1);
        app.set_version_flag("--version", std::string("test"));
        commands = {drive::addRunCommand(app), drive::addPlanCommand(app), drive::addRobustCommand(app),
                    drive::addSizesCommand(app)};
    }
};

// Every option name of every command, in the forms the parser takes, and
// values of every shape the options see, slips included.
std::vector<std::string> tokenPool() {
    Program program;
    std::vector<std::string> pool = {"0", "-1", "-0.5", "1e-3", "-inf", "nan", "x", "R=2", "R", "m=5%", "m=5",
                                     "current=40", "-", "--", "", "run", "help", "-qo", "-ox.csv", "-qx", "---x",
                                     "--=", "--set=R=1", "--params=p.json", "--check=1", "-o=x", "--move=0"};
    for (const CLI::App* command : program.app.get_subcommands([](const CLI::App*) { return true; })) {
        for (const CLI::Option* option : command->get_options()) {
            for (const std::string& name : option->get_lnames()) {
                if (name != "help") pool.push_back("--" + name);
            }
            for (const std::string& name : option->get_snames()) {
                if (name != "h") pool.push_back("-" + name);
            }
        }
    }
    return pool;
}

TEST(CommandLineCheck, WhatItPassesTheParserTakes) {
    const std::vector<std::string> pool = tokenPool();
    const std::vector<std::string> commands = {"run", "plan", "robust", "sizes"};
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 9);
    std::size_t passed = 0;
    for (int trial = 0; trial < 10000; ++trial) {
        const std::string& name = commands[static_cast<std::size_t>(trial) % commands.size()];
        std::vector<std::string> arguments;
        for (std::size_t count = length(random); count > 0; --count) arguments.push_back(pool[pick(random)]);
        Program program;
        try {
            drive::checkCommandLine(*program.app.get_subcommand(name), arguments);
        } catch (const drive::UsageError&) {
            continue;
        }
        ++passed;
        std::vector<std::string> reversed = {arguments.rbegin(), arguments.rend()};
        reversed.push_back(name);
        try {
            program.app.parse(reversed);
        } catch (const CLI::ParseError& error) {
            std::string line = name;
            for (const std::string& argument : arguments) line += " '" + argument + "'";
            ADD_FAILURE() << line << ": the parser refused what the check passed: " << error.what();
        }
    }
    // The draws reach the parser often enough for the property to say something.
    EXPECT_GT(passed, 250u);
}

}  // namespace
