/*
 * Turns a flag into an index into a table of actions and runs the chosen one. An action calls one
 * of the block's own methods, calls a method pointer found in the record or its port methods, or
 * writes an error status. Call arguments do not come with the flag: they are read from a size slot
 * and from the host info, so they must be stored there before the dispatch. Failures found here
 * return normally, with the message left in the record.
 */
#include "method_dispatch.h"

#include <array>

#include "declaration.h"
#include "drive_methods.h"
#include "error_status.h"

namespace {

// The flag of row 0; the table's rows must follow from here without a gap.
constexpr int32_t firstFlag = 101;
constexpr int32_t outputTaskAll = -2;

constexpr const char* invalidFlagText = "Invalid flag encountered in simulink";

using FlagAction = void (*)(SFunctionRecord*);

// Dereferenced without a null test, so a record needs its host info before a port method is
// dispatched.
HostInfo& host(SFunctionRecord* record) { return *record->hostInfo; }
// One slot serves several flags: it is a port number for the port methods, the task for flag 104
// and the extra argument for flag 142.
int32_t port(SFunctionRecord* record) { return slot(record, SizesSlot::callIntArg); }
bool portDimsInfoMode(SFunctionRecord* record) {
    return (slot(record, SizesSlot::declFlags) & declFlagPortDimsInfo) != 0;
}

// Calls a host-provided method when present, else names what is missing.
template <class Method, class... Args>
void callOrReport(SFunctionRecord* record, Method method, const char* missingText, Args... args) {
    if (method == nullptr) {
        setErrorStatus(record, missingText);
        return;
    }
    method(record, args...);
}

// The arguments are read before callOrReport tests the method, so the host info must be valid even
// where the method is missing.
template <class Method>
void callPortInt(SFunctionRecord* record, Method method, const char* missingText) {
    callOrReport(record, method, missingText, port(record), host(record).portIntArg);
}

// Takes the sample time and the offset from separate host info fields; their order here is the
// order in which the method receives them.
template <class Method>
void callPortSampleTime(SFunctionRecord* record, Method method, const char* missingText) {
    callOrReport(record, method, missingText, port(record), host(record).portSampleTimeArg,
                 host(record).portOffsetTimeArg);
}

// The width slots hold width methods or, in dimension-info mode, dimension
// methods stored through a cast; the mode decides which call is legal.
void callPortWidth(SFunctionRecord* record, SFunctionPortIntMethod method, const char* missingText) {
    // The slot may well be filled in this mode, but with a method that takes a pointer where a
    // width method takes an integer. It is therefore reported as missing rather than called.
    if (portDimsInfoMode(record)) {
        setErrorStatus(record, missingText);
        return;
    }
    callPortInt(record, method, missingText);
}

// Restores the type the method had before it was stored. Calling it through the width type would
// be undefined, so the cast has to come before the call.
SFunctionPortDimsMethod asDimsMethod(SFunctionPortIntMethod method) {
    // Through the generic function type, the one cast the compilers accept
    // as a deliberate change of function type.
    using GenericFunction = void (*)();
    return reinterpret_cast<SFunctionPortDimsMethod>(reinterpret_cast<GenericFunction>(method));
}

// The counterpart of callPortWidth: outside dimension-info mode a filled slot holds a width
// method, so the mode is tested as well as the pointer.
void callPortDims(SFunctionRecord* record, SFunctionPortIntMethod method, const char* missingText) {
    if (!portDimsInfoMode(record) || method == nullptr) {
        setErrorStatus(record, missingText);
        return;
    }
    asDimsMethod(method)(record, port(record), host(record).portDimsArg);
}

// Has the signature of a table action, so that unused flags can name it directly and need no test
// in the dispatcher.
void invalidFlag(SFunctionRecord* r) { setErrorStatus(r, invalidFlagText); }

// One row per flag from 101 to 145.
constexpr std::array<FlagAction, 45> flagTable{{
    /* 101 */ [](SFunctionRecord* r) { mdlInitializeSampleTimes(r); },
    /* 102 */ invalidFlag,
    /* 103 */ [](SFunctionRecord* r) { reportMissingNextVarHit(r); },
    /* 104 */ [](SFunctionRecord* r) {
        // Only -2 is passed on; any other task becomes 0. A slot value of 3, for example, runs
        // mdlOutputs(r, 0).
        mdlOutputs(r, port(r) == outputTaskAll ? outputTaskAll : 0);
    },
    /* 105 */ invalidFlag,
    /* 106 */ [](SFunctionRecord* r) {
        // The pointer in the record acts as a switch only: when it is set, the block's own
        // mdlDerivatives is called directly, not through the slot.
        if (r->mdlDerivatives == nullptr) {
            setErrorStatus(r, "Unexpected call to mdlDerivatives");
            return;
        }
        mdlDerivatives(r);
    },
    /* 107 */ [](SFunctionRecord*) {},
    /* 108 */ [](SFunctionRecord* r) { reportMissingZeroCrossings(r); },
    /* 109 */ invalidFlag,
    /* 110 */ invalidFlag,
    /* 111 */ [](SFunctionRecord* r) {
        callOrReport(r, r->mdlSetWorkWidths, "Unexpected call to mdlSetWorkWidths");
    },
    /* 112 */ [](SFunctionRecord* r) {
        callOrReport(r, r->mdlCheckParameters, "Unexpected call to mdlCheckParameters");
    },
    /* 113 */ [](SFunctionRecord* r) {
        callPortInt(r, r->mdlSetInputPortDataType, "Unexpected call to mdlSetInputPortDataType");
    },
    /* 114 */ [](SFunctionRecord* r) {
        callPortInt(r, r->mdlSetOutputPortDataType, "Unexpected call to mdlSetOutputPortDataType");
    },
    /* 115 */ [](SFunctionRecord* r) {
        // Shares its slot with flag 126, and the mode lets at most one of the two flags call it;
        // flags 116 and 127 share the output slot in the same way.
        callPortWidth(r, r->mdlSetInputPortWidth, "Unexpected call to mdlSetInputPortWidth");
    },
    /* 116 */ [](SFunctionRecord* r) {
        callPortWidth(r, r->mdlSetOutputPortWidth, "Unexpected call to mdlSetOutputPortWidth");
    },
    /* 117 */ invalidFlag,
    /* 118 */ invalidFlag,
    /* 119 */ invalidFlag,
    /* 120 */ [](SFunctionRecord* r) {
        callPortInt(r, r->mdlSetInputPortComplexSignal,
                    "Unexpected call to mdlSetInputPortComplexSignal");
    },
    /* 121 */ [](SFunctionRecord* r) {
        callPortInt(r, r->mdlSetOutputPortComplexSignal,
                    "Unexpected call to mdlSetOutputPortComplexSignal");
    },
    /* 122 */ [](SFunctionRecord* r) {
        callPortSampleTime(r, r->mdlSetInputPortSampleTime,
                           "Unexpected call to mdlSetInputPortSampleTime");
    },
    /* 123 */ [](SFunctionRecord* r) {
        callPortSampleTime(r, r->mdlSetOutputPortSampleTime,
                           "Unexpected call to mdlSetOutputPortSampleTime");
    },
    /* 124 */ invalidFlag,
    /* 125 */ invalidFlag,
    /* 126 */ [](SFunctionRecord* r) {
        callPortDims(r, r->mdlSetInputPortWidth, "Unexpected call to mdlSetInputPortDimensionInfo");
    },
    /* 127 */ [](SFunctionRecord* r) {
        callPortDims(r, r->mdlSetOutputPortWidth, "Unexpected call to mdlSetOutputPortDimensionInfo");
    },
    /* 128 */ [](SFunctionRecord* r) {
        // Reads the method through portMethods, which must not be null here; flags 131 to 133 and
        // 142 depend on it too.
        callPortInt(r, r->portMethods->mdlSetInputPortFrameData,
                    "Unexpected call to mdlSetInputPortFrameData");
    },
    /* 129 */ invalidFlag,
    /* 130 */ invalidFlag,
    /* 131 */ [](SFunctionRecord* r) {
        callOrReport(r, r->portMethods->mdlSetDefaultPortDimensionInfo,
                     "Unexpected call to mdlSetDefaultPortDimensionInfo");
    },
    /* 132 */ [](SFunctionRecord* r) {
        callOrReport(r, r->portMethods->mdlSetDefaultPortDataTypes,
                     "Unexpected call to mdlSetDefaultPortDataTypes");
    },
    /* 133 */ [](SFunctionRecord* r) {
        callOrReport(r, r->portMethods->mdlSetDefaultPortComplexSignals,
                     "Unexpected call to mdlSetDefaultPortComplexSignals");
    },
    /* 134 */ invalidFlag,
    /* 135 */ invalidFlag,
    /* 136 */ invalidFlag,
    /* 137 */ invalidFlag,
    /* 138 */ invalidFlag,
    /* 139 */ invalidFlag,
    /* 140 */ invalidFlag,
    /* 141 */ invalidFlag,
    /* 142 */ [](SFunctionRecord* r) {
        // Unlike the three default-setting methods above, this one takes an integer, from the same
        // slot that otherwise holds the port.
        callOrReport(r, r->portMethods->mdlInitializePropagationPass,
                     "Unexpected call to mdlInitializePropagationPass", port(r));
    },
    /* 143 */ invalidFlag,
    /* 144 */ [](SFunctionRecord* r) {
        // Neither this flag nor 145 looks at the record for a method: both end in an error status.
        setErrorStatus(r, "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)");
    },
    /* 145 */ [](SFunctionRecord* r) {
        setErrorStatus(r, "Unexpected call to mdlSetSimState (MDL_SIM_STATE not defined)");
    },
}};

}  // namespace

// Flag 101 gives index 0 and 145 gives 44, the last row; 146 gives 45, the table's size, and is
// refused. The most negative flag, which stands for an unreadable one, gives -2147483749, which
// fits only because of the wider type.
void dispatchMethodCall(SFunctionRecord* record, int32_t flag) {
    // Widened before subtracting: the most negative flag must not overflow.
    const int64_t index = static_cast<int64_t>(flag) - firstFlag;
    if (index < 0 || index >= static_cast<int64_t>(flagTable.size())) {
        setErrorStatus(record, invalidFlagText);
        return;
    }
    flagTable[static_cast<size_t>(index)](record);
}

// Serves both as a method in the record's slot and as the action of flag 108, which calls it
// whatever that slot holds.
void reportMissingZeroCrossings(SFunctionRecord* record) {
    setErrorStatus(record,
                   "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and "
                   "have a mdlZeroCrossings routine");
}

// Likewise both a slot method and the action of flag 103.
void reportMissingNextVarHit(SFunctionRecord* record) {
    setErrorStatus(record,
                   "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
                   "and add a mdlGetTimeOfNextVarHit routine");
}
