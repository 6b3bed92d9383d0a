// drive-voltage: the motor voltage that makes the drive's mass follow a
// trajectory, computed by the block's MEX file loaded as the platform would.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

#include "commands/command.h"
#include "driving/mex_location.h"
#include "user_error.h"

namespace {

constexpr int userErrorExit = 1;
constexpr int usageErrorExit = 2;

void report(const std::string& message) {
    std::fprintf(stderr, "drive-voltage: %s\n", message.c_str());
}

std::string versionText() {
    return std::string("drive-voltage ") + DRIVE_VOLTAGE_VERSION + "\nMEX file: " + drive::defaultMexPath();
}

// The program's usage in one line, with the commands it has.
std::string usageLine(const CLI::App& app) {
    std::string names;
    const auto subcommands = app.get_subcommands([](const CLI::App*) { return true; });
    for (std::size_t index = 0; index < subcommands.size(); ++index) {
        if (index > 0) names += index + 1 == subcommands.size() ? " or " : ", ";
        names += subcommands[index]->get_name();
    }
    return "usage: drive-voltage COMMAND [OPTIONS] with COMMAND " + names +
           " (drive-voltage help COMMAND for its options)";
}

bool isKnownCommand(const CLI::App& app, const std::string& name) {
    try {
        app.get_subcommand(name);
        return true;
    } catch (const CLI::OptionNotFound&) {
        return false;
    }
}

// `drive-voltage`, `drive-voltage help [COMMAND]` and a command that does not
// exist, which CLI11 would all answer with "A subcommand is required".
// Returns the exit status when the command line is one of these.
std::optional<int> answerWithoutCommand(CLI::App& app, int argc, char** argv) {
    if (argc < 2) {
        report("no command given; " + usageLine(app));
        return usageErrorExit;
    }
    const std::string first = argv[1];
    if (first == "help") {
        if (argc == 2) {
            std::cout << app.help();
            return 0;
        }
        if (argc == 3 && isKnownCommand(app, argv[2])) {
            std::cout << app.get_subcommand(argv[2])->help();
            return 0;
        }
        report("help: unknown command " + drive::inQuotes(argc > 2 ? argv[2] : "") + "; " + usageLine(app));
        return usageErrorExit;
    }
    if (!first.empty() && first.front() != '-' && !isKnownCommand(app, first)) {
        report("unknown command " + drive::inQuotes(first) + "; " + usageLine(app));
        return usageErrorExit;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The motor voltage that makes the drive's mass follow a trajectory, computed by the "
                 "Pelmarostivkane block (a MEX file).",
                 "drive-voltage"};
    app.require_subcommand(1);
    app.set_version_flag("--version", versionText, "The program's version and the MEX file it drives");
    const std::vector<drive::Command> commands = {drive::addRunCommand(app), drive::addSizesCommand(app)};

    if (const auto status = answerWithoutCommand(app, argc, argv)) return *status;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help, --version and kin end the parse with exit code 0.
        if (error.get_exit_code() == 0) return app.exit(error);
        report(std::string(error.what()) + " (see drive-voltage --help)");
        return usageErrorExit;
    }

    try {
        for (const drive::Command& command : commands) {
            if (*command.app) command.run();
        }
    } catch (const drive::UsageError& error) {
        report(error.what());
        return usageErrorExit;
    } catch (const drive::UserError& error) {
        report(error.what());
        return userErrorExit;
    } catch (const std::exception& error) {
        report(std::string("internal error: ") + error.what());
        return userErrorExit;
    }
    return 0;
}
