/*
 * Builds a zeroed record with its own host info, the block's name and pointers to the dialog
 * arguments, then installs two port registration callbacks. Each callback gets the record back as
 * its argument, so a count registered later lands in that record's slots together with a zeroed
 * port array.
 */
#include "command_line_record.h"

#include <new>

#include "block_name.h"

namespace {

constexpr int32_t commandLineCallMode = 1;
constexpr int32_t firstDialogArgument = 4;

// mxCalloc hands out raw zeroed memory; the objects in it begin their
// lifetime here, value-initialised, which for these plain records changes
// no byte.
template <class T>
T* allocateZeroed(size_t count) {
    void* memory = mxCalloc(count, sizeof(T));
    auto* first = static_cast<T*>(memory);
    for (size_t index = 0; index < count; ++index) {
        new (first + index) T{};
    }
    return first;
}

// A negative count returns 0 and changes nothing. Zero is a valid registration: flag and count are
// set, but the ports pointer stays as it was.
template <class PortRecord>
int32_t registerPorts(SFunctionRecord* record, int32_t count, SizesSlot countSlot,
                      PortRecord*& ports) {
    if (count < 0) {
        return 0;
    }
    slot(record, SizesSlot::declFlags) |= declFlagPortCountsRegistered;
    slot(record, countSlot) = count;
    if (count > 0) {
        ports = allocateZeroed<PortRecord>(static_cast<size_t>(count));
    }
    return 1;
}

}  // namespace

SFunctionRecord* createCommandLineRecord(int32_t nrhs, const mxArray* prhs[]) {
    // With 16 arguments this gives 12; with 4 or fewer it gives 0, and dialogParams stays null.
    const int32_t paramCount = nrhs > firstDialogArgument ? nrhs - firstDialogArgument : 0;

    auto* record = allocateZeroed<SFunctionRecord>(1);
    auto* hostInfo = allocateZeroed<HostInfo>(1);
    record->root = record;
    record->hostInfo = hostInfo;
    hostInfo->callMode = commandLineCallMode;

    record->dialogParamCount = paramCount;
    record->modelName = blockName;
    record->path = blockName;
    if (paramCount > 0) {
        record->dialogParams = allocateZeroed<const mxArray*>(static_cast<size_t>(paramCount));
        for (int32_t index = 0; index < paramCount; ++index) {
            // Only the handle is copied; the array still belongs to the caller.
            record->dialogParams[index] = prhs[firstDialogArgument + index];
        }
    }

    record->registerInputPorts = registerInputPortCount;
    // The callbacks cast this argument back to SFunctionRecord, so it must be the record itself.
    record->registerInputPortsArg = record;
    record->registerOutputPorts = registerOutputPortCount;
    record->registerOutputPortsArg = record;
    return record;
}

int32_t registerInputPortCount(void* registerArg, int32_t count) {
    auto* record = static_cast<SFunctionRecord*>(registerArg);
    return registerPorts(record, count, SizesSlot::inputPortCount, record->inputPorts);
}

int32_t registerOutputPortCount(void* registerArg, int32_t count) {
    auto* record = static_cast<SFunctionRecord*>(registerArg);
    return registerPorts(record, count, SizesSlot::outputPortCount, record->outputPorts);
}
