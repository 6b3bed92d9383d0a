// The options of `drive-voltage robust`.
#include <memory>

#include "commands/option_values.h"
#include "commands/command.h"
#include "commands/parameter_override_option.h"
#include "commands/robust_command.h"
#include "driving/mex_location.h"

namespace drive {

// Declares the options as plain text targets and returns the subcommand with the action that runs
// it. Reading the numbers and checking how options combine is left to robustCommand, so its
// messages can name the option concerned.
Command addRobustCommand(CLI::App& program) {
    struct Options {
        RobustRequest request;
        std::vector<std::string> move;
        std::string mex;
    };
    // The parser writes into these fields after this function has returned. The returned action
    // holds a copy of the shared pointer, which keeps them alive; a local struct would leave the
    // parser with dangling references.
    auto options = std::make_shared<Options>();
    RobustRequest& robust = options->request;

    CLI::App* app = program.add_subcommand(
        "robust", "Monte Carlo study of plants whose parameters differ from the block's, driven by its voltage");
    app->add_option("--params", robust.files.parameters, "JSON object with the twelve parameters")->type_name("FILE");
    addParameterOverrideOption(*app, robust.overrides);
    // Three values are expected, so the vector is either empty or holds FROM, TO and DURATION in
    // that order; the action below relies on this when it indexes them.
    app->add_option("--move", options->move, "The rest-to-rest move from FROM to TO [m] in DURATION [s]")
        ->expected(3)
        ->type_name("FROM TO DURATION")
        ->allow_extra_args(false);
    // Nothing here stops --move, --profile and --input from being given together; setTrajectory
    // counts them and refuses all but one.
    app->add_option("--profile", robust.profilePath, "A motion profile instead of the move (see drive-voltage help run)")
        ->type_name("FILE.json");
    app->add_option("--input", robust.inputPath,
                    "A trajectory table instead of the move, CSV t,z,z1,z2,z3,z4,z5; V linear between its samples")
        ->type_name("FILE");
    app->add_option("--step", robust.step, "Time between the samples (default: the move's or profile's duration / 1000)")
        ->type_name("STEP");
    app->add_option("--until", robust.until, "Last sample time (default: the end of the move or the profile)")
        ->type_name("TIME");
    // Each --vary takes a single value and may be repeated, as in "--vary m=10% --vary cbreak=5%".
    // Without the restriction on extra arguments, the vector would go on taking the words that
    // follow.
    app->add_option("--vary", robust.vary,
                    "Draw a parameter around the block's value: NAME=PCT% uniform within +-PCT %, NAME=±ABS "
                    "(or +-ABS) uniform within +-ABS, NAME=normal:PCT% or NAME=normal:ABS normal with that standard "
                    "deviation, cut at 4 sigma (at least one)")
        ->type_name("NAME=SPREAD")
        ->allow_extra_args(false);
    // The parser insists on --samples and --seed, so their fields are plain strings while the
    // optional ones can be empty.
    app->add_option("--samples", robust.samples, "Number of plants drawn")->type_name("N")->required();
    app->add_option("--seed", robust.seed, "Seed of the draws: the same seed, the same result")
        ->type_name("S")
        ->required();
    app->add_option("--threads", robust.threads,
                    "Threads that run the samples (default: the cores it may run on; never more than the samples); "
                    "the result is the same for any number")
        ->type_name("K");
    // One value for each --limit, as with --vary, so several limits need the option several times.
    app->add_option("--limit", robust.limits, std::string("A limit to meet, ") + limitNamesHelp)
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app->add_option("--max-error", robust.maxError, "The largest tracking error |x - z| allowed")->type_name("METRES");
    app->add_option("--saturate", robust.saturate,
                    "Drive the plants through an amplifier that clips the block's V at +-V; each sample adds the "
                    "time it clipped (clipped_time)")
        ->type_name("voltage=V");
    app->add_option("-o,--output", robust.files.csv, "CSV of the samples (default: standard output)")
        ->type_name("FILE");
    app->add_option("--plot", robust.files.plot,
                    "Plot the tracking error and each limited figure (band over time, histogram of the peaks) to a "
                    ".png or .svg file")
        ->type_name("FILE");
    app->add_option("--report", robust.files.report, "The distributions and verdicts as JSON")->type_name("FILE.json");
    app->add_flag("-q,--quiet", robust.quiet, "No progress line on the terminal");
    app->add_option("--mex", options->mex, "The block's MEX file (default: beside this program)")->type_name("PATH");
    app->footer("Example: drive-voltage robust --params examples/params.json --move 0 0.1 1 --until 1.5 "
                "--vary m=10% --vary cbreak=5% --samples 200 --seed 1 -o robust.csv --plot robust.png");

    // Runs after parsing, when the fields hold what the user typed.
    return {app, [options] {
                RobustRequest& request = options->request;
                // An empty vector leaves request.move unset, which is how setTrajectory recognises
                // that no move was given.
                if (!options->move.empty()) {
                    request.move = MoveRequest{options->move[0], options->move[1], options->move[2]};
                }
                // The default path is looked up only when --mex was left out.
                request.files.mex = options->mex.empty() ? defaultMexPath() : options->mex;
                robustCommand(request);
            }};
}

}  // namespace drive
