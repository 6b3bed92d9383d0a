// The lean host's floor, compiled as the MEX file is compiled and loaded as
// it is loaded: a module that the host opens with the system loader, whose
// calls of the array services leave it through its global offset table.
// Beside the MEX file it measures only what the block does more than the
// floor, not where the loader happened to place the code.
#include "lean_floor.h"

extern "C" __attribute__((visibility("default"))) void leanFloorLoop(
    benchmark::State& state, SFunctionRecord& record, const mxArray* derivativeFlag,
    const mxArray* outputFlag) {
    lean::runFloor<lean::DirectServices>(state, record, derivativeFlag, outputFlag);
}
