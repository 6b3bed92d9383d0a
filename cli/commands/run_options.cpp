// The options of `drive-voltage run`.
#include <memory>
#include <optional>

#include "commands/option_values.h"
#include "commands/command.h"
#include "commands/parameter_override_option.h"
#include "commands/run_command.h"
#include "driving/mex_location.h"

namespace drive {

// Declares the subcommand's options and returns the app paired with the action that carries it
// out. Nothing is read here: CLI11 writes the user's words into the bound variables while it
// parses, and the action must run after that, because it builds the rest of the request from them.
Command addRunCommand(CLI::App& program) {
    // Words that need work before they fit the request: the three parts of the move, the thread
    // count as text, and the MEX path, for which a default may step in.
    struct Options {
        RunRequest request;
        std::vector<std::string> move;
        std::optional<std::string> threads;
        std::string mex;
    };
    // Parsing happens after this function has returned, so the variables bound below cannot live
    // on its stack. The action's copy of the pointer keeps them alive as long as the action itself
    // exists.
    auto options = std::make_shared<Options>();
    // Refers into the shared object, so the bindings made through it stay valid after this local
    // name is gone.
    RunRequest& run = options->request;

    CLI::App* app = program.add_subcommand("run", "Drive voltage for a trajectory, as CSV t,z,z1,z2,z3,z4,z5,V");
    app->add_option("--params", run.files.parameters, "JSON object with R, L, K, J, dvrot, m, dvtrans, cgear, "
                                                    "i, cbreak, x0, xic")
        ->type_name("FILE");
    addParameterOverrideOption(*app, run.overrides);
    // --input, --move and --profile each fill a place of their own, and no exclusion between them
    // is declared here. A field left unset tells runCommand that its source was not given.
    app->add_option("--input", run.inputPath, "Trajectory CSV with header t,z,z1,z2,z3,z4,z5 (- for stdin)")
        ->type_name("FILE");
    // Exactly three words belong to the option. Without the ban on extra arguments a vector option
    // could go on taking the words that follow. The action relies on the count when it indexes the
    // vector.
    app->add_option("--move", options->move, "Built-in rest-to-rest move from FROM to TO [m] in DURATION [s]")
        ->expected(3)
        ->type_name("FROM TO DURATION")
        ->allow_extra_args(false);
    app->add_option("--profile", run.profilePath,
                    "Motion profile: JSON {\"start\": X0, \"segments\": [{\"to\": X, \"duration\": T}, "
                    "{\"dwell\": T}, ...], \"repeat\": N}")
        ->type_name("FILE.json");
    // Step and end stay as typed and optional, so the request keeps both the user's own text and
    // the difference between an absent option and a given one.
    app->add_option("--step", run.step, "Time between the samples of the move or the profile")->type_name("STEP");
    app->add_option("--until", run.until, "Last sample time (default: the move's or the profile's end)")
        ->type_name("TIME");
    app->add_option("-o,--output", run.files.csv, "Output CSV (default: standard output)")->type_name("FILE");
    // The options whose help begins with "With --check" are not tied to this flag in the parser;
    // runCommand receives the combination as it was typed.
    app->add_flag("--check", run.check,
                  "Check the voltage against the forward model (exact propagation): tracking error, peak V, I, omega, "
                  "torque K I, power V I and acceleration, rms current, energy and copper loss");
    app->add_flag("--signals", run.signals, "With --check: add the columns x,I,omega,error (x - z) of the model");
    // One value for each --limit, so several limits mean repeating the option; the texts gather in
    // the vector in the order given.
    app->add_option("--limit", run.limits,
                    std::string("With --check: a limit to meet, ") + limitNamesHelp +
                        "; a violation ends with exit status 3")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app->add_option("--hold", run.hold,
                    "With --check on a table: V between samples, linear (default) or zero (each sample's V "
                    "held until the next, as a DAC)")
        ->type_name("linear|zero");
    app->add_option("--saturate", run.saturate,
                    "With --check: the plant behind an amplifier that clips the block's V at +-V; the report adds "
                    "the applied peak and the time it clipped")
        ->type_name("voltage=V");
    app->add_option("--max-error", run.maxError, "With --check: the largest tracking error |x - z| allowed")
        ->type_name("METRES");
    app->add_option("--plant", run.plantPath,
                    "With --check: JSON object of the parameters in which the forward model differs from the block")
        ->type_name("FILE");
    // The same helper as for the block's overrides, here under another name and with another list,
    // so the forward model's changes never mix with the block's.
    addParameterOverrideOption(*app, run.plantOverrides, "--plant-set",
                               "With --check: one parameter of the forward model");
    app->add_option("--report", run.files.report, "With --check: the check's figures and verdicts as JSON")
        ->type_name("FILE.json");
    app->add_option("--plot", run.files.plot, "Plot V and z (and the check) to a .png or .svg file")
        ->type_name("FILE");
    app->add_flag("--allow-nonfinite", run.allowNonFinite,
                  "Keep inf and nan: accept them in z..z5 and write a V that is not finite");
    app->add_flag("-q,--quiet", run.quiet, "No progress line on the terminal");
    // Bound as text and converted in the action. When it is absent, the request keeps its 0, which
    // stands for as many threads as usable cores.
    app->add_option("--threads", options->threads,
                    "Threads that drive the block (default: the cores it may run on); the output is the same "
                    "for any number. The check runs on them too, but behind a clipping amplifier (--saturate)")
        ->type_name("K");
    app->add_option("--mex", options->mex, "The block's MEX file (default: beside this program)")
        ->type_name("PATH");
    app->footer("Example: drive-voltage run --params examples/params.json --move 0 1 2 --step 0.001 --check "
                "-o move.csv --plot move.png");

    return {app, [options] {
                RunRequest& request = options->request;
                // An empty vector means --move was not given, and the request's move stays unset.
                // For --move 0 1 2 the vector holds "0", "1" and "2", which become start, goal and
                // duration in that order.
                if (!options->move.empty()) {
                    request.move = MoveRequest{options->move[0], options->move[1], options->move[2]};
                }
                if (options->threads) request.threads = threadsOption(*options->threads);
                // The default location is worked out just when no path was given; an empty --mex
                // text counts as not given.
                request.files.mex = options->mex.empty() ? defaultMexPath() : options->mex;
                runCommand(request);
            }};
}

}  // namespace drive
