// drive-voltage: the motor voltage that makes the drive's mass follow a
// trajectory, computed by the block's MEX file loaded as the platform would.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <vector>

#include "commands/command.h"
#include "commands/limits_exceeded.h"
#include "user_error.h"

namespace {

constexpr int userErrorExit = 1;
constexpr int usageErrorExit = 2;

void report(const std::string& message) {
    std::fprintf(stderr, "drive-voltage: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The motor voltage that makes the drive's mass follow a trajectory, computed by the "
                 "Pelmarostivkane block (a MEX file).",
                 "drive-voltage"};
    app.require_subcommand(1);
    const std::vector<drive::Command> commands = {drive::addRunCommand(app), drive::addPlanCommand(app),
                                                  drive::addRobustCommand(app), drive::addSizesCommand(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and kin end the parse with exit code 0.
        if (error.get_exit_code() == 0) return app.exit(error);
        report(std::string(error.what()) + " (see drive-voltage --help)");
        return usageErrorExit;
    }

    try {
        for (const drive::Command& command : commands) {
            if (*command.app) command.run();
        }
    } catch (const drive::LimitsExceeded& exceeded) {
        for (const std::string& line : exceeded.lines()) report(line);
        return drive::limitsExceededExit;
    } catch (const drive::UserError& error) {
        report(error.what());
        return userErrorExit;
    } catch (const std::exception& error) {
        report(std::string("internal error: ") + error.what());
        return userErrorExit;
    }
    return 0;
}
