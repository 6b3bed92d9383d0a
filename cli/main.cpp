// drive-voltage: the motor voltage that makes the drive's mass follow a
// trajectory, computed by the block's MEX file loaded as the platform would.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "mex_location.h"
#include "run_command.h"
#include "sizes_command.h"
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

    drive::RunRequest run;
    std::vector<std::string> move;
    std::string runMex;
    CLI::App* runApp = app.add_subcommand("run", "Drive voltage for a trajectory, as CSV t,z,z1,z2,z3,z4,z5,V");
    runApp->add_option("--params", run.parametersPath, "JSON object with R, L, K, J, dvrot, m, dvtrans, cgear, "
                                                       "i, cbreak, x0, xic")
        ->type_name("FILE");
    runApp->add_option("--set", run.overrides, "Override one parameter (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    runApp->add_option("--input", run.inputPath, "Trajectory CSV with header t,z,z1,z2,z3,z4,z5 (- for stdin)")
        ->type_name("FILE");
    runApp->add_option("--move", move, "Built-in rest-to-rest move: FROM TO DURATION")
        ->expected(3)
        ->type_name("NUM")
        ->allow_extra_args(false);
    runApp->add_option("--step", run.step, "Time between the move's samples")->type_name("STEP");
    runApp->add_option("--until", run.until, "Last sample time of the move (default: DURATION)")
        ->type_name("TIME");
    runApp->add_option("-o,--output", run.outputPath, "Output CSV (default: standard output)")->type_name("FILE");
    runApp->add_flag("--check", run.check, "Check the voltage against the forward model (CVODE)");
    runApp->add_option("--plot", run.plotPath, "Plot V and z (and the check) to a .png or .svg file")
        ->type_name("FILE");
    runApp->add_option("--mex", runMex, "The block's MEX file (default: beside this program)")->type_name("PATH");
    runApp->footer("Example: drive-voltage run --params examples/params.json --move 0 1 2 --step 0.001 --check "
                   "-o move.csv --plot move.png");

    drive::SizesRequest sizes;
    std::string sizesMex;
    CLI::App* sizesApp = app.add_subcommand("sizes", "The sizes call as made at the command line");
    sizesApp->add_option("--params", sizes.parametersPath, "JSON object with the twelve parameters")
        ->type_name("FILE");
    sizesApp->add_option("--set", sizes.overrides, "Override one parameter (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    sizesApp->add_option("--mex", sizesMex, "The block's MEX file (default: beside this program)")
        ->type_name("PATH");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and kin end the parse with exit code 0.
        if (error.get_exit_code() == 0) return app.exit(error);
        report(std::string(error.what()) + " (see drive-voltage --help)");
        return usageErrorExit;
    }

    try {
        if (*runApp) {
            if (!move.empty()) run.move = drive::MoveRequest{move[0], move[1], move[2]};
            run.mexPath = runMex.empty() ? drive::defaultMexPath() : runMex;
            drive::runCommand(run);
        } else {
            sizes.mexPath = sizesMex.empty() ? drive::defaultMexPath() : sizesMex;
            drive::sizesCommand(sizes);
        }
    } catch (const drive::UserError& error) {
        report(error.what());
        return userErrorExit;
    } catch (const std::exception& error) {
        report(std::string("internal error: ") + error.what());
        return userErrorExit;
    }
    return 0;
}
