// The options of `drive-voltage sizes`.
#include <memory>

#include "commands/command.h"
#include "commands/parameter_override_option.h"
#include "commands/sizes_command.h"
#include "driving/mex_location.h"

namespace drive {

// Pairs the subcommand with its action, which must run after parsing has filled the request.
Command addSizesCommand(CLI::App& program) {
    struct Options {
        SizesRequest request;
        std::string mex;
    };
    // Shared with the action because CLI11 writes into these variables after this function has
    // returned.
    auto options = std::make_shared<Options>();
    SizesRequest& sizes = options->request;

    CLI::App* app = program.add_subcommand("sizes", "The sizes call as made at the command line");
    app->add_option("--params", sizes.parametersPath, "JSON object with the twelve parameters")->type_name("FILE");
    addParameterOverrideOption(*app, sizes.overrides);
    app->add_option("--mex", options->mex, "The block's MEX file (default: beside this program)")
        ->type_name("PATH");

    return {app, [options] {
                // Settled after parsing, when it is known whether a path was given; an empty text
                // falls back to the default.
                options->request.mexPath = options->mex.empty() ? defaultMexPath() : options->mex;
                sizesCommand(options->request);
            }};
}

}  // namespace drive
