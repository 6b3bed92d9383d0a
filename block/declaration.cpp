#include "declaration.h"

#include "parameters.h"

namespace {
constexpr int32_t inputCount = 6;   // z and its first five derivatives
constexpr int32_t outputCount = 1;  // the motor voltage
constexpr int32_t optionsWord = 0x2;
}  // namespace

void mdlInitializeSizes(SFunctionRecord* record) {
    slot(record, SizesSlot::paramCount) = dialogParameterCount;
    if (record->dialogParamCount != dialogParameterCount) {
        return;  // the host reports the count mismatch itself
    }
    mdlCheckParameters(record);
    if (record->root->errorStatus != nullptr) {
        return;
    }

    slot(record, SizesSlot::contStateCount) = 1;
    slot(record, SizesSlot::discStateCount) = 0;

    if (record->registerInputPorts(record->registerInputPortsArg, inputCount) == 0) {
        return;
    }
    // Read only now: registration is what provides the port records.
    InputPortRecord* inputs = record->inputPorts;
    for (int32_t port = 0; port < inputCount; ++port) {
        inputs[port].width = 1;
    }
    for (int32_t port = 0; port < inputCount; ++port) {
        inputs[port].directFeedthrough = 0;  // the output is computed from work, not inputs
    }

    if (record->registerOutputPorts(record->registerOutputPortsArg, outputCount) == 0) {
        return;
    }
    record->outputPorts[0].width = 1;

    slot(record, SizesSlot::sampleTimeCount) = 1;
    slot(record, SizesSlot::intWorkCount) = 0;
    slot(record, SizesSlot::realWorkCount) = 1;  // carries V from derivatives to outputs
    slot(record, SizesSlot::ptrWorkCount) = 0;
    slot(record, SizesSlot::modeCount) = 0;
    slot(record, SizesSlot::nonsampledZcCount) = 0;
    slot(record, SizesSlot::options) = optionsWord;
}

void mdlInitializeSampleTimes(SFunctionRecord* record) {
    record->sampleTimes[0] = 0.0;  // continuous
    record->offsetTimes[0] = 0.0;
}

void mdlTerminate(SFunctionRecord*) {}
