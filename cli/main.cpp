// drive-voltage: the motor voltage that makes the drive's mass follow a
// trajectory, computed by the block's MEX file loaded as the platform would.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

#include "commands/command.h"
#include "commands/command_line_check.h"
#include "commands/help_format.h"
#include "commands/limits_exceeded.h"
#include "near_miss.h"
#include "driving/examples_location.h"
#include "driving/mex_location.h"
#include "user_error.h"

namespace {

constexpr int userErrorExit = 1;
constexpr int usageErrorExit = 2;

void report(const std::string& message) {
    std::fprintf(stderr, "drive-voltage: %s\n", message.c_str());
}

// Every message names the command that speaks, once.
std::string spokenBy(const std::string& command, const std::string& message) {
    const std::string prefix = command + ": ";
    return message.rfind(prefix, 0) == 0 ? message : prefix + message;
}

// A usage mistake also says where the command's options are explained.
int reportUsage(const std::string& command, const std::string& message) {
    report(spokenBy(command, message) + " (see drive-voltage help " + command + ")");
    return usageErrorExit;
}

// Where to find the examples that the help texts run, when there are any.
std::string examplesLine() {
    const auto folder = drive::examplesFolder();
    // The commands' examples name examples/params.json and write into the
    // folder they run in: a copy of the folder is where to run them.
    return folder ? "Examples: " + *folder + " (to run the commands' examples: cp -r " + *folder + " .)"
                  : "Examples: not installed";
}

std::string versionText() {
    return std::string("drive-voltage ") + DRIVE_VOLTAGE_VERSION + "\nMEX file: " + drive::defaultMexPath() + "\n" +
           examplesLine();
}

std::vector<std::string> commandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        names.push_back(command->get_name());
    }
    return names;
}

// The program's usage in one line, with the commands it has.
std::string usageLine(const CLI::App& app) {
    const std::vector<std::string> names = commandNames(app);
    std::string list;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) list += index + 1 == names.size() ? " or " : ", ";
        list += names[index];
    }
    return "usage: drive-voltage COMMAND [OPTIONS] with COMMAND " + list +
           " (drive-voltage help COMMAND for its options)";
}

const CLI::App* commandNamed(const CLI::App& app, const std::string& name) {
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() == name) return command;
    }
    return nullptr;
}

int refuseUnknownCommand(const CLI::App& app, const std::string& who, const std::string& name) {
    std::string message = who + "unknown command " + drive::inQuotes(name) + "; ";
    if (const auto meant = drive::nearMiss(name, commandNames(app))) message += "did you mean " + *meant + "? ";
    report(message + usageLine(app));
    return usageErrorExit;
}

// What needs no command's work: no arguments, the program's own options,
// `help [COMMAND]` and a command that does not exist. Returns the exit status
// when the command line is one of these.
std::optional<int> answerWithoutCommand(const CLI::App& app, const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        report("no command given; " + usageLine(app));
        return usageErrorExit;
    }
    const std::string& first = arguments.front();
    if (first == "--version") {
        std::cout << versionText() << '\n';
        return 0;
    }
    if (first == "-h" || first == "--help" || (first == "help" && arguments.size() == 1)) {
        std::cout << app.help();
        return 0;
    }
    if (first == "help") {
        if (arguments.size() > 2) {
            report("help: give one command, as in drive-voltage help COMMAND; " + usageLine(app));
            return usageErrorExit;
        }
        const CLI::App* command = commandNamed(app, arguments[1]);
        if (command == nullptr) return refuseUnknownCommand(app, "help: ", arguments[1]);
        std::cout << (command->get_name() == "help" ? app.help() : command->help());
        return 0;
    }
    if (first.size() > 1 && first.front() == '-') {
        std::string message = first + " is not an option of drive-voltage itself; ";
        if (const auto meant = drive::nearMiss(first, {"--version", "--help"})) {
            message += "did you mean " + *meant + "? ";
        }
        report(message + "the command comes first: " + usageLine(app));
        return usageErrorExit;
    }
    if (commandNamed(app, first) == nullptr) return refuseUnknownCommand(app, "", first);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The motor voltage that makes the drive's mass follow a trajectory, computed by the "
                 "Pelmarostivkane block (a MEX file).",
                 "drive-voltage"};
    app.formatter(drive::helpFormat());
    app.require_subcommand(1);
    app.set_version_flag("--version", versionText,
                         "The program's version, the MEX file it drives and where its examples are");
    app.footer(examplesLine());
    const std::vector<drive::Command> commands = {drive::addRunCommand(app), drive::addPlanCommand(app),
                                                  drive::addRobustCommand(app), drive::addSizesCommand(app)};
    app.add_subcommand("help", "The options of a command: drive-voltage help COMMAND");
    for (CLI::App* each : app.get_subcommands([](CLI::App*) { return true; })) each->group("Commands");

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto status = answerWithoutCommand(app, arguments)) return *status;
    const std::string name = arguments.front();
    CLI::App& command = *app.get_subcommand(name);
    const std::vector<std::string> options(arguments.begin() + 1, arguments.end());
    if (drive::asksForHelp(options)) {
        std::cout << command.help();
        return 0;
    }
    try {
        drive::checkCommandLine(command, options);
        app.parse(argc, argv);
    } catch (const drive::UsageError& error) {
        return reportUsage(name, error.what());
    } catch (const CLI::ParseError& error) {
        // The check above leaves the parser nothing to refuse; should it
        // still, its reason is better than none.
        return reportUsage(name, std::string("the options cannot be read: ") + error.what());
    }

    try {
        for (const drive::Command& each : commands) {
            if (*each.app) each.run();
        }
    } catch (const drive::LimitsExceeded& exceeded) {
        for (const std::string& line : exceeded.lines()) report(spokenBy(name, line));
        return drive::limitsExceededExit;
    } catch (const drive::UsageError& error) {
        return reportUsage(name, error.what());
    } catch (const drive::UserError& error) {
        report(spokenBy(name, error.what()));
        return userErrorExit;
    } catch (const std::exception& error) {
        report(spokenBy(name, std::string("internal error: ") + error.what()));
        return userErrorExit;
    }
    return 0;
}
