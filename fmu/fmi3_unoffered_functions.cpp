// The FMI 3.0 functions of what the FMU does not have: variables of other
// types than Float64, clocks, Scheduled Execution, configuration, output
// derivatives and adjoint derivatives. A binary exports them all; each call
// is refused with a message that says what the model description declares.
#include "fmi3_instance.h"

using namespace fmu;
using namespace fmu::fmi3;

namespace {

// The handle is a plain pointer: the cast checks nothing, so callers test for null before they use
// the result.
Instance* asInstance(fmi3Instance instance) {
    return static_cast<Instance*>(instance);
}

// A get or set of a type that no variable has: refused for any reference,
// as the model description declares Float64 variables only.
fmi3Status ofOtherType(fmi3Instance instance, const char* function, const char* type,
                       const fmi3ValueReference* valueReferences, size_t nValueReferences, size_t nValues,
                       const void* values, bool isSet) {
    // Without an instance there is no logger to reach, so this is the one refusal here that leaves
    // no message.
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    // The two sets differ at both ends: a set is allowed in Instantiated but not in Terminated, a
    // get the other way round. In bits, anyMode is 63, so a set has 31 and a get has 62.
    const unsigned modes = isSet ? anyMode & ~terminated : readableModes;
    // The order matters: || stops at the first check that fails, and that check has already logged
    // its message, so nothing more is logged here. Once all have passed, the counts are equal and
    // each array is there unless its count is 0.
    if (!callAllowed(self, function, modes) || !countsMatch(self, function, nValueReferences, nValues) ||
        !arrayGiven(self, function, valueReferences, nValueReferences, "valueReferences") ||
        !arrayGiven(self, function, values, nValues, "values")) {
        return fmi3Error;
    }
    // A call for no variables asks for nothing that is missing, so it succeeds, even with null
    // arrays. As the counts match, nValues is 0 here too.
    if (nValueReferences == 0) return fmi3OK;
    Message message;
    // Reading element 0 is covered by the checks above: the count is not zero and the array is not
    // null. The first reference is enough, as any reference at all leads to a refusal; the later
    // ones are not looked at.
    const char* name = variableName(valueReferences[0]);
    if (name == nullptr) {
        // variableName gives null for a reference beyond the variable table, so this is a wrong
        // reference rather than a wrong type.
        setMessage(message, "unknown value reference %u", valueReferences[0]);
    } else {
        // The type is the word from the function's own name: fmi3GetInt32 on a known variable ends
        // in "not Int32".
        setMessage(message, "\"%s\" is a Float64 variable, not %s", name, type);
    }
    // The values array has not been written, so after a refused get the caller's elements are as
    // they were.
    return refuse(self, function, message);
}

// Refuses whatever the mode, interface type or arguments are, as the function would be missing in
// each case. The instance's mode and values stay untouched, so the caller can go on with the
// instance after the error.
fmi3Status notOffered(fmi3Instance instance, const char* function, const char* what) {
    if (instance == nullptr) return fmi3Error;
    Message message;
    // The text goes through "%s" so that a percent sign in it would be printed and not read as a
    // format.
    setMessage(message, "%s", what);
    return refuse(*asInstance(instance), function, message);
}

// Shared by the functions for clock intervals and shifts. fmi3GetClock and fmi3SetClock go through
// ofOtherType instead, which names the variable that was asked for.
constexpr const char* noClocks = "the FMU has no clocks";

}  // namespace

extern "C" {

// Name is used three ways: pasted into the function's name, as the text of that name for the log,
// and as the type word of the message. Type is only the element type of the values array. The last
// argument tells ofOtherType which set of modes applies, so it must be false for the getter and
// true for the setter.
#define GETTER_AND_SETTER(Name, Type)                                                                          \
    fmi3Status fmi3Get##Name(fmi3Instance instance, const fmi3ValueReference valueReferences[],               \
                             size_t nValueReferences, Type values[], size_t nValues) {                        \
        return ofOtherType(instance, "fmi3Get" #Name, #Name, valueReferences, nValueReferences, nValues, values, \
                           false);                                                                             \
    }                                                                                                          \
    fmi3Status fmi3Set##Name(fmi3Instance instance, const fmi3ValueReference valueReferences[],               \
                             size_t nValueReferences, const Type values[], size_t nValues) {                  \
        return ofOtherType(instance, "fmi3Set" #Name, #Name, valueReferences, nValueReferences, nValues, values, \
                           true);                                                                              \
    }
// This line alone defines fmi3GetFloat32 and fmi3SetFloat32. Float64 must stay out of the list,
// since ofOtherType refuses every reference.
GETTER_AND_SETTER(Float32, fmi3Float32)
GETTER_AND_SETTER(Int8, fmi3Int8)
GETTER_AND_SETTER(UInt8, fmi3UInt8)
GETTER_AND_SETTER(Int16, fmi3Int16)
GETTER_AND_SETTER(UInt16, fmi3UInt16)
GETTER_AND_SETTER(Int32, fmi3Int32)
GETTER_AND_SETTER(UInt32, fmi3UInt32)
GETTER_AND_SETTER(Int64, fmi3Int64)
GETTER_AND_SETTER(UInt64, fmi3UInt64)
GETTER_AND_SETTER(Boolean, fmi3Boolean)
GETTER_AND_SETTER(String, fmi3String)
#undef GETTER_AND_SETTER

fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[], size_t nValueReferences,
                         size_t /*valueSizes*/[], fmi3Binary values[], size_t nValues) {
    // The array of sizes is not checked or filled: a null one changes nothing about the outcome.
    return ofOtherType(instance, "fmi3GetBinary", "Binary", valueReferences, nValueReferences, nValues, values, false);
}

fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[], size_t nValueReferences,
                         const size_t /*valueSizes*/[], const fmi3Binary values[], size_t nValues) {
    return ofOtherType(instance, "fmi3SetBinary", "Binary", valueReferences, nValueReferences, nValues, values, true);
}

fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference valueReferences[], size_t nValueReferences,
                        fmi3Clock values[]) {
    // Clock functions have no separate count of values, so the count of references is passed for
    // both. countsMatch then cannot fail, and values must hold as many elements as there are
    // references: 3 references with null values are refused for 3 missing elements.
    return ofOtherType(instance, "fmi3GetClock", "Clock", valueReferences, nValueReferences, nValueReferences, values,
                       false);
}

fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference valueReferences[], size_t nValueReferences,
                        const fmi3Clock values[]) {
    // The same doubled count as in fmi3GetClock, but with the modes of a set.
    return ofOtherType(instance, "fmi3SetClock", "Clock", valueReferences, nValueReferences, nValueReferences, values,
                       true);
}

// There is no instance yet to log through, so a temporary one carries the caller's logger just
// long enough to refuse. It lives on the stack and nothing of it outlasts the call.
fmi3Instance fmi3InstantiateScheduledExecution(fmi3String /*instanceName*/, fmi3String /*instantiationToken*/,
                                               fmi3String /*resourcePath*/, fmi3Boolean /*visible*/,
                                               fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,
                                               fmi3LogMessageCallback logMessage,
                                               fmi3ClockUpdateCallback /*clockUpdate*/,
                                               fmi3LockPreemptionCallback /*lockPreemption*/,
                                               fmi3UnlockPreemptionCallback /*unlockPreemption*/) {
    // The braces zero every field, so the mode is none of the enumerators and the list of states
    // is empty. That is enough for refuse, which reads only the logger, its environment and the
    // log categories.
    Instance probe{};
    probe.environment = instanceEnvironment;
    probe.logMessage = logMessage;
    // Needed before refuse: the zeroed categories are all off, and logError would drop the message
    // even when the caller asked for logging.
    switchAllCategories(probe.logging, loggingOn);
    Message message;
    setMessage(message, "the FMU offers Model Exchange and Co-Simulation, not Scheduled Execution");
    // The returned status is dropped, as this function reports failure through its null result.
    refuse(probe, "fmi3InstantiateScheduledExecution", message);
    return nullptr;
}

fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference /*clockReference*/,
                                      fmi3Float64 /*activationTime*/) {
    // Can only be reached with an instance made for another interface type, as
    // fmi3InstantiateScheduledExecution returns null.
    return notOffered(instance, "fmi3ActivateModelPartition", "the FMU has no Scheduled Execution");
}

fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance) {
    // The mode is left as it was, so the instance never gets into a configuration mode that would
    // have to be left again.
    return notOffered(instance, "fmi3EnterConfigurationMode", "the FMU has no structural parameters");
}

fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance) {
    return notOffered(instance, "fmi3ExitConfigurationMode", "the FMU has no structural parameters");
}

fmi3Status fmi3EnterStepMode(fmi3Instance instance) {
    // Refused on a Model Exchange instance too, with the same text, as the interface type is not
    // looked at.
    return notOffered(instance, "fmi3EnterStepMode",
                      "the FMU has no Event Mode in Co-Simulation: it is in Step Mode from initialization on");
}

fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                                    size_t /*nValueReferences*/, const fmi3Int32 /*orders*/[],
                                    fmi3Float64 /*values*/[], size_t /*nValues*/) {
    // The values array is not written; the caller must go by the status.
    return notOffered(instance, "fmi3GetOutputDerivatives",
                      "the FMU offers no output derivatives (maxOutputDerivativeOrder is 0)");
}

fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance, const fmi3ValueReference /*unknowns*/[],
                                    size_t /*nUnknowns*/, const fmi3ValueReference /*knowns*/[], size_t /*nKnowns*/,
                                    const fmi3Float64 /*seed*/[], size_t /*nSeed*/, fmi3Float64 /*sensitivity*/[],
                                    size_t /*nSensitivity*/) {
    // The sensitivity array is left unwritten, and the counts and the seed are not checked.
    return notOffered(instance, "fmi3GetAdjointDerivative",
                      "the FMU offers directional derivatives, not adjoint ones (providesAdjointDerivatives is false)");
}

fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                                  size_t /*nValueReferences*/, fmi3Float64 /*intervals*/[],
                                  fmi3IntervalQualifier /*qualifiers*/[]) {
    // Unlike fmi3GetClock, a call with no references is refused as well, since notOffered never
    // sees the count. Intervals and qualifiers keep what the caller had in them.
    return notOffered(instance, "fmi3GetIntervalDecimal", noClocks);
}

fmi3Status fmi3GetIntervalFraction(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                                   size_t /*nValueReferences*/, fmi3UInt64 /*counters*/[],
                                   fmi3UInt64 /*resolutions*/[], fmi3IntervalQualifier /*qualifiers*/[]) {
    return notOffered(instance, "fmi3GetIntervalFraction", noClocks);
}

fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                               size_t /*nValueReferences*/, fmi3Float64 /*shifts*/[]) {
    return notOffered(instance, "fmi3GetShiftDecimal", noClocks);
}

fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                                size_t /*nValueReferences*/, fmi3UInt64 /*counters*/[],
                                fmi3UInt64 /*resolutions*/[]) {
    return notOffered(instance, "fmi3GetShiftFraction", noClocks);
}

fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                                  size_t /*nValueReferences*/, const fmi3Float64 /*intervals*/[]) {
    // Nothing is stored from the arrays, so they may be null or empty without changing the answer.
    return notOffered(instance, "fmi3SetIntervalDecimal", noClocks);
}

fmi3Status fmi3SetIntervalFraction(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                                   size_t /*nValueReferences*/, const fmi3UInt64 /*counters*/[],
                                   const fmi3UInt64 /*resolutions*/[]) {
    return notOffered(instance, "fmi3SetIntervalFraction", noClocks);
}

fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                               size_t /*nValueReferences*/, const fmi3Float64 /*shifts*/[]) {
    return notOffered(instance, "fmi3SetShiftDecimal", noClocks);
}

fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference /*valueReferences*/[],
                                size_t /*nValueReferences*/, const fmi3UInt64 /*counters*/[],
                                const fmi3UInt64 /*resolutions*/[]) {
    return notOffered(instance, "fmi3SetShiftFraction", noClocks);
}

}  // extern "C"
