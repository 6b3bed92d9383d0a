// The options of `drive-voltage plan`.
#include <memory>

#include "commands/option_values.h"
#include "commands/command.h"
#include "commands/parameter_override_option.h"
#include "commands/plan_command.h"
#include "driving/mex_location.h"

namespace drive {

// Declares the options and returns the subcommand with the action that runs it. Values are stored
// as typed text and read only when the action calls planCommand, so mistakes in them get the
// program's own messages.
Command addPlanCommand(CLI::App& program) {
    struct Options {
        PlanRequest request;
        std::vector<std::string> move;
        std::string mex;
    };
    // The parser keeps references to these fields and fills them after this function has returned.
    // The action's copy of the shared pointer keeps them alive until then; a local struct would
    // leave the references dangling.
    auto options = std::make_shared<Options>();
    PlanRequest& plan = options->request;

    CLI::App* app = program.add_subcommand(
        "plan", "The shortest duration of the built-in move (or of each move of a profile) within the limits, and "
                "the move at that duration");
    app->add_option("--params", plan.files.parameters, "JSON object with the twelve parameters")->type_name("FILE");
    addParameterOverrideOption(*app, plan.overrides);
    // Both ends come from one occurrence: `--move 0 0.1` puts "0" and "0.1" in options->move. The
    // option is not marked required, since --profile can stand in its place, and planCommand sees
    // to it that exactly one is given.
    app->add_option("--move", options->move, "The rest-to-rest move from FROM to TO [m]")
        ->expected(2)
        ->type_name("FROM TO")
        ->allow_extra_args(false);
    app->add_option("--profile", plan.profilePath,
                    "A motion profile instead: the shortest duration of each of its moves in order, its dwells "
                    "kept (see drive-voltage help run for the file)")
        ->type_name("FILE.json");
    // One limit per occurrence, gathered in plan.limits; names, values and repeats are judged
    // later by limitsFrom.
    app->add_option("--limit", plan.limits, std::string("A limit to meet, ") + limitNamesHelp + " (at least one)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app->add_option("--max-error", plan.maxError,
                    "The largest tracking error |x - z| allowed, for a plant unlike the block (on the block's own "
                    "plant the error is rounding)")
        ->type_name("METRES");
    // An optional text stays empty when the option is left out, which is how planCommand tells a
    // default from a typed value.
    app->add_option("--step", plan.step,
                    "Time between the output's samples (default: the duration, or a profile's shortest move, / 1000)")
        ->type_name("STEP");
    app->add_option("--until", plan.until,
                    "The run's end, when it goes on after the move: the limits, the tracking error's too, hold "
                    "up to it (default: the move's end; an earlier TIME is overruled, with a warning)")
        ->type_name("TIME");
    app->add_option("--plant", plan.plantPath,
                    "JSON object of the parameters in which the forward model differs from the block")
        ->type_name("FILE");
    // Kept in a list apart from --set's, so that an override of the forward model does not change
    // the block's parameters.
    addParameterOverrideOption(*app, plan.plantOverrides, "--plant-set", "One parameter of the forward model");
    app->add_option("--threads", plan.threads,
                    "Threads that check the candidate durations (default: the cores it may run on); the answer is the "
                    "same for any number")
        ->type_name("K");
    app->add_option("-o,--output", plan.files.csv, "Output CSV of the move (default: standard output)")
        ->type_name("FILE");
    app->add_option("--plot", plan.files.plot, "Plot the move and its check to a .png or .svg file")->type_name("FILE");
    app->add_option("--report", plan.files.report, "The answer, its figures and verdicts as JSON")->type_name("FILE.json");
    app->add_flag("-q,--quiet", plan.quiet, "No progress line on the terminal");
    app->add_option("--mex", options->mex, "The block's MEX file (default: beside this program)")->type_name("PATH");
    app->footer("Example: drive-voltage plan --params examples/params.json --move 0 0.1 --limit current=40 "
                "--limit voltage=300 -o plan.csv --plot plan.png");

    return {app, [options] {
                PlanRequest& request = options->request;
                // An empty vector means --move was not given, and request.move then stays unset.
                // Otherwise the parser has made sure of two values, so both indices exist.
                if (!options->move.empty()) request.move = std::pair{options->move[0], options->move[1]};
                // The default path is worked out when the command runs, not while the options are
                // being declared.
                request.files.mex = options->mex.empty() ? defaultMexPath() : options->mex;
                planCommand(request);
            }};
}

}  // namespace drive
