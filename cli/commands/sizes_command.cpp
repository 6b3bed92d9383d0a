/*
 * Loads the block's MEX file, makes the sizes call with the parameters as scalar arrays, and
 * prints one line for each slot of the result. An error raised by the block or a missing result
 * ends the command before anything is printed.
 */
#include "commands/sizes_command.h"

#include <cstdio>

#include "driving/block_driver.h"
#include "driving/sizes_slot_names.h"
#include "files/parameters_file.h"
#include "host_session.h"
#include "mex_arrays.h"
#include "number_text.h"
#include "sfunction_record.h"
#include "user_error.h"

namespace drive {
void sizesCommand(const SizesRequest& request) {
    std::vector<platform::ArrayPtr> arrays;
    // With neither a file nor overrides the call is made without parameters, rather than with
    // defaults.
    if (request.parametersPath || !request.overrides.empty()) {
        const DriveParameters parameters = loadParameters(request.parametersPath, request.overrides);
        for (double value : parameters.dialogValues()) arrays.push_back(platform::makeDoubleScalar(value));
    }
    std::vector<const mxArray*> handles;
    // Plain pointers into arrays, which keeps ownership and must outlive the call below.
    for (const auto& array : arrays) handles.push_back(array.get());

    // Held in a local so that the module outlives the call through its entry point.
    const auto module = loadBlockModule(request.mexPath);
    const platform::SizesCallResult result = platform::commandLineSizes(module->entry(), handles);
    if (result.raisedError) throw UserError(module->path() + ": " + *result.raisedError);
    if (!result.sizes) throw UserError(module->path() + ": the sizes call returned no sizes");
    for (int index = 0; index < SFUNCTION_SIZES_SLOT_COUNT; ++index) {
        std::printf("%2d %-18s %s\n", index, sizesSlotName(index),
                    numberText((*result.sizes)[static_cast<std::size_t>(index)]).c_str());
    }
    // printf may only fill a buffer, so a full disk or closed pipe can first show here.
    if (std::fflush(stdout) != 0) throw UserError("cannot write standard output");
    // At the command line the block's message goes nowhere; say at least why
    // the declaration is the short one.
    const bool declared = (*result.sizes)[static_cast<std::size_t>(SizesSlot::contStateCount)] != 0;
    // Zero continuous states is taken as the sign of the short declaration. A call without
    // parameters gets no note, as none could have failed.
    if (!handles.empty() && !declared) {
        std::fprintf(stderr,
                     "drive-voltage: sizes: note: the block declared only its parameter count: a parameter failed "
                     "its check (drive-voltage run shows the block's message)\n");
    }
}

}  // namespace drive
