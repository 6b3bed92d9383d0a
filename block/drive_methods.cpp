#include "drive_methods.h"

#include "drive_formula.h"
#include "parameters.h"

namespace {

double parameterValue(const SFunctionRecord* record, DialogParameter which) {
    return mxGetPr(record->dialogParams[which])[0];
}

double inputValue(const SFunctionRecord* record, int port) {
    return *record->inputPorts[port].signalPtrs[0];
}

}  // namespace

void mdlDerivatives(SFunctionRecord* record) {
    const DriveParameters parameters{
        parameterValue(record, paramR),     parameterValue(record, paramL),
        parameterValue(record, paramK),     parameterValue(record, paramJ),
        parameterValue(record, paramDvrot), parameterValue(record, paramM),
        parameterValue(record, paramDvtrans), parameterValue(record, paramCgear),
        parameterValue(record, paramI),     parameterValue(record, paramCbreak),
        parameterValue(record, paramX0),
    };
    const double inputs[6] = {inputValue(record, 0), inputValue(record, 1), inputValue(record, 2),
                              inputValue(record, 3), inputValue(record, 4), inputValue(record, 5)};
    record->realWork[0] = driveVoltage(parameters, inputs);
    record->stateDerivatives[0] = 0.0;
}

void mdlOutputs(SFunctionRecord* record, int32_t) {
    record->outputPorts[0].signal[0] = record->realWork[0];
}
