/*
 * Works out the motor voltage in the derivative call and hands it to the output call through the
 * record's one real work element. The order of calls therefore matters: an output shows the inputs
 * of the last derivative call, not those of its own moment.
 */
#include "drive_methods.h"

#include "drive_formula.h"
#include "parameters.h"

namespace {

// The handles are read once: the compiler cannot know that an array
// service leaves the record alone, and would fetch them again after each.
double parameterValue(const mxArray* const* params, DialogParameter which) {
    return mxGetPr(params[which])[0];
}

double inputValue(const SFunctionRecord* record, int port) {
    return *record->inputPorts[port].signalPtrs[0];
}

}  // namespace

void mdlDerivatives(SFunctionRecord* record) {
    const mxArray* const* params = record->dialogParams;
    // Filled by position, in the order of the struct's fields: all are doubles, so a swapped pair
    // would compile and give a wrong voltage. The twelfth parameter, xic, is not read here.
    const DriveParameters parameters{
        parameterValue(params, paramR),     parameterValue(params, paramL),
        parameterValue(params, paramK),     parameterValue(params, paramJ),
        parameterValue(params, paramDvrot), parameterValue(params, paramM),
        parameterValue(params, paramDvtrans), parameterValue(params, paramCgear),
        parameterValue(params, paramI),     parameterValue(params, paramCbreak),
        parameterValue(params, paramX0),
    };
    const double inputs[6] = {inputValue(record, 0), inputValue(record, 1), inputValue(record, 2),
                              inputValue(record, 3), inputValue(record, 4), inputValue(record, 5)};
    record->realWork[0] = driveVoltage(parameters, inputs);
    record->stateDerivatives[0] = 0.0;
}

void mdlOutputs(SFunctionRecord* record, int32_t) {
    record->outputPorts[0].signal[0] = record->realWork[0];
}
