// The FMI 3.0 functions that the FMU offers: instantiation and the modes,
// values, derivatives and FMU states, for Model Exchange and Co-Simulation.
// Everything about the model itself is the model core's.
#include <stdlib.h>
#include <string.h>

#include "fmi3_instance.h"
#include "fmu_token.h"

using namespace fmu;
using namespace fmu::fmi3;

namespace {

// The common path of both instantiate functions. The arguments are checked before memory is taken,
// so no refusal has anything to release. The caller owns the result and gives it back through
// fmi3FreeInstance.
Instance* instantiate(Interface interface, fmi3String instanceName, fmi3String instantiationToken,
                      fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                      fmi3LogMessageCallback logMessage) {
    // The braces zero every member that is not set below, so the probe can be copied into the real
    // instance later.
    Instance probe{};  // what logs before there is an instance
    probe.environment = environment;
    probe.logMessage = logMessage;
    // Has to come before the first check, because the refusals below are logged through the probe
    // and its categories.
    switchAllCategories(probe.logging, loggingOn);
    // Every refusal says why: the importer gets nothing else but the null.
    if (instanceName == nullptr) {
        Message message;
        setMessage(message, "instanceName is null");
        refuse(probe, "fmi3Instantiate", message);
        return nullptr;
    }
    // The null test comes first since strcmp must not be given null. The comparison is exact, so a
    // difference in case or in braces is a mismatch too.
    if (instantiationToken == nullptr || strcmp(instantiationToken, fmi3InstantiationToken) != 0) {
        Message message;
        // The three %s print quotes only around a real token: abc appears as "abc", while a null
        // pointer appears as (null) without quotes, so the two cannot be confused in the log.
        setMessage(message, "instantiation token %s%s%s does not match the model description's %s",
                   instantiationToken ? "\"" : "", instantiationToken ? instantiationToken : "(null)",
                   instantiationToken ? "\"" : "", fmi3InstantiationToken);
        refuse(probe, "fmi3Instantiate", message);
        return nullptr;
    }
    // Raw C memory, released with free in fmi3FreeInstance. No constructor or destructor runs, so
    // Instance must not get members that depend on one.
    auto* instance = static_cast<Instance*>(calloc(1, sizeof(Instance)));
    if (instance == nullptr) {
        Message message;
        setMessage(message, "no memory for an instance");
        refuse(probe, "fmi3Instantiate", message);
        return nullptr;
    }
    *instance = probe;
    // The copy above replaced the whole structure, so interface, mode and values must be set after
    // it. The environment, the callback and the logging switches come from the probe.
    instance->interface = interface;
    instance->mode = instantiated;
    setStartValues(instance->values);
    return instance;
}

// Only a cast, with no check of its own: the callers test the handle for null before they use the
// result.
Instance* asInstance(fmi3Instance instance) {
    return static_cast<Instance*>(instance);
}

// What the instance's mode lets a set change.
Changeable changeableNow(const Instance& instance) {
    // Event Mode and Step Mode end up in the default branch. So does terminated, but
    // fmi3SetFloat64 refuses that mode before it asks here.
    switch (instance.mode) {
    case instantiated:
    case initializationMode: return Changeable::startValues;
    case continuousTimeMode: return Changeable::inputsOnly;
    default: return Changeable::tunablesAndInputs;
    }
}

// Co-Simulation reads the V of the last step; before it, and in Model
// Exchange, V follows the inputs at once.
VoltageReading readingNow(const Instance& instance) {
    // In Step Mode an input set after a step therefore does not show in V until the next
    // fmi3DoStep, whereas in Model Exchange the next fmi3GetFloat64 already reflects it.
    return instance.interface == Interface::coSimulation && instance.mode != initializationMode
               ? VoltageReading::held
               : VoltageReading::computed;
}

// Accepts only a count of 0, without looking at the array that goes with it. A count of 2 is
// logged as "nContinuousStates is 2, but the FMU has none".
bool sizeIsZero(const Instance& instance, const char* function, size_t count, const char* what) {
    if (count == 0) return true;
    Message message;
    setMessage(message, "%s is %zu, but the FMU has none", what, count);
    refuse(instance, function, message);
    return false;
}

// How many knowns V depends on now; only V has dependencies.
bool dependencyCount(const Instance& instance, const char* function, fmi3ValueReference valueReference,
                     size_t& count) {
    // callAllowed does the reporting for a wrong mode, so nothing is added here. On each false
    // return, count is left as it was.
    if (!callAllowed(instance, function, readableModes)) return false;
    if (valueReference != voltageReference) {
        Message message;
        setMessage(message, "value reference %u is not V (%u), the FMU's only unknown", valueReference,
                   voltageReference);
        // The status from refuse is dropped because this helper returns bool; the callers turn
        // false into fmi3Error.
        refuse(instance, function, message);
        return false;
    }
    // In Initialization Mode V is an initial unknown and the parameters are knowns too.
    count = instance.mode == initializationMode ? parameterCount + inputCount : inputCount;
    return true;
}

}  // namespace

extern "C" {

const char* fmi3GetVersion(void) {
    // A string literal lives as long as the binary, so the importer must not free it. The function
    // needs no instance and can be called before any exists.
    return "3.0";
}

fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,
                               const fmi3String categories[]) {
    // Without an instance there is no callback to log through, so the status is all that the
    // importer gets. The same holds for the null checks in the functions below.
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    Message message;
    // No mode check: logging can be switched at any point of the instance's life. On failure the
    // message comes from switchCategories.
    if (!switchCategories(self.logging, loggingOn, nCategories, categories, message)) {
        return refuse(self, "fmi3SetDebugLogging", message);
    }
    return fmi3OK;
}

fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String instantiationToken,
                                          fmi3String /*resourcePath*/, fmi3Boolean /*visible*/,
                                          fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,
                                          fmi3LogMessageCallback logMessage) {
    // The resource path and the visible flag have no influence on the instance.
    return instantiate(Interface::modelExchange, instanceName, instantiationToken, loggingOn, instanceEnvironment,
                       logMessage);
}

fmi3Instance fmi3InstantiateCoSimulation(fmi3String instanceName, fmi3String instantiationToken,
                                         fmi3String /*resourcePath*/, fmi3Boolean /*visible*/,
                                         fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
                                         fmi3Boolean /*earlyReturnAllowed*/,
                                         const fmi3ValueReference /*requiredIntermediateVariables*/[],
                                         size_t nRequiredIntermediateVariables,
                                         fmi3InstanceEnvironment instanceEnvironment,
                                         fmi3LogMessageCallback logMessage,
                                         fmi3IntermediateUpdateCallback /*intermediateUpdate*/) {
    // Checked before instantiate, so that these refusals are logged under this function's own
    // name. If both conditions hold, only the Event Mode text is reported. earlyReturnAllowed and
    // the intermediate update callback are accepted and ignored.
    if (eventModeUsed || nRequiredIntermediateVariables != 0) {
        // The model description declares neither Event Mode in
        // Co-Simulation nor intermediate updates.
        Instance probe{};
        // This probe serves the log only and disappears with the block; instantiate builds its
        // own.
        probe.environment = instanceEnvironment;
        probe.logMessage = logMessage;
        switchAllCategories(probe.logging, loggingOn);
        Message message;
        // The text goes through %s instead of being the format itself, so a percent sign in it
        // would not be taken for a conversion.
        setMessage(message, "%s", eventModeUsed ? "the FMU has no Event Mode in Co-Simulation (hasEventMode is false)"
                                                : "the FMU offers no intermediate variables");
        refuse(probe, "fmi3InstantiateCoSimulation", message);
        return nullptr;
    }
    // Past this point eventModeUsed is known to be false, so Co-Simulation instances go from
    // initialization straight to Step Mode.
    return instantiate(Interface::coSimulation, instanceName, instantiationToken, loggingOn, instanceEnvironment,
                       logMessage);
}

void fmi3FreeInstance(fmi3Instance instance) {
    // Null is accepted and does nothing, as with free.
    if (instance == nullptr) return;
    // The states the importer did not free are this instance's resources too.
    freeSavedStates(*asInstance(instance));
    // Must come last: freeSavedStates still reads the instance. Handles of its saved states are
    // invalid from here on too.
    free(instance);
}

fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean /*toleranceDefined*/,
                                       fmi3Float64 /*tolerance*/, fmi3Float64 startTime,
                                       fmi3Boolean stopTimeDefined, fmi3Float64 stopTime) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3EnterInitializationMode";
    // Accepted once after instantiation or fmi3Reset; a second call finds the instance in
    // Initialization Mode and is refused.
    if (!callAllowed(self, function, instantiated)) return fmi3Error;
    Message message;
    // Turns away NaN as well as both infinities, so the stop time is compared with a real number.
    // The tolerance is ignored.
    if (!__builtin_isfinite(startTime)) {
        setMessage(message, "startTime must be finite, found %g", startTime);
        return refuse(self, function, message);
    }
    // Written as a negated >= so that a NaN stop time is refused too, as every comparison with NaN
    // is false. With startTime 0, a stopTime of 0 passes and -1 does not.
    if (stopTimeDefined && !(stopTime >= startTime)) {
        setMessage(message, "stopTime %g is before startTime %g", stopTime, startTime);
        return refuse(self, function, message);
    }
    // Nothing is stored until both checks have passed, so after a refusal the importer can call
    // again with other times.
    self.values.time = startTime;
    self.mode = initializationMode;
    return fmi3OK;
}

fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3ExitInitializationMode";
    if (!callAllowed(self, function, initializationMode)) return fmi3Error;
    // V must be computable before the simulation starts: the instance stays
    // in Initialization Mode, so that the parameter can be put right.
    Message message;
    // A local result, so a failed computation leaves heldVoltage alone.
    double voltage = 0.0;
    if (!computeVoltage(self.values, voltage, message)) return refuse(self, function, message);
    // Gives the first reading in Step Mode a value: before any fmi3DoStep, V is the one computed
    // here from the initial values.
    self.values.heldVoltage = voltage;
    // Model Exchange starts in Event Mode and needs fmi3EnterContinuousTimeMode to go on;
    // Co-Simulation can step at once.
    self.mode = self.interface == Interface::modelExchange ? eventMode : stepMode;
    return fmi3OK;
}

fmi3Status fmi3EnterEventMode(fmi3Instance instance) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    // Only the way back from Continuous-Time Mode. The first entry into Event Mode happens in
    // fmi3ExitInitializationMode.
    if (!callAllowed(self, "fmi3EnterEventMode", continuousTimeMode, Interface::modelExchange)) return fmi3Error;
    self.mode = eventMode;
    return fmi3OK;
}

fmi3Status fmi3Terminate(fmi3Instance instance) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    // The modes are bits, so several can be allowed in one mask. An instance that has not left
    // Initialization Mode cannot be terminated; it can be reset or freed.
    if (!callAllowed(self, "fmi3Terminate", eventMode | continuousTimeMode | stepMode)) return fmi3Error;
    // The values stay as they are. From here, setting them with fmi3SetFloat64 is refused until
    // fmi3Reset.
    self.mode = terminated;
    return fmi3OK;
}

fmi3Status fmi3Reset(fmi3Instance instance) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    // There is no mode check, so a reset also works from terminated. Only values and mode go back;
    // interface, logging and callbacks are kept, and the states saved from this instance remain
    // usable.
    setStartValues(self.values);
    self.mode = instantiated;
    return fmi3OK;
}

fmi3Status fmi3GetFloat64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, fmi3Float64 values[], size_t nValues) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3GetFloat64";
    // The tests run from left to right and stop at the first failure, so one call logs one reason.
    // The counts must agree because the loop indexes both arrays with the same k; that fits this
    // FMU, whose variables are scalars.
    if (!callAllowed(self, function, readableModes) || !countsMatch(self, function, nValueReferences, nValues) ||
        !arrayGiven(self, function, valueReferences, nValueReferences, "valueReferences") ||
        !arrayGiven(self, function, values, nValues, "values")) {
        return fmi3Error;
    }
    Message message;
    for (size_t k = 0; k < nValueReferences; ++k) {
        // Whether V is held or computed follows from the mode, hence readingNow. If entry 2 is
        // refused, entries 0 and 1 have already been processed, so the importer must not use
        // values after an error.
        if (!getReal(self.values, valueReferences[k], readingNow(self), values[k], message)) {
            return refuse(self, function, message);
        }
    }
    return fmi3OK;
}

fmi3Status fmi3SetFloat64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, const fmi3Float64 values[], size_t nValues) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3SetFloat64";
    // Every mode but terminated: the mask clears that single bit. What may be set in the remaining
    // modes is decided for each value through changeableNow.
    if (!callAllowed(self, function, anyMode & ~terminated) ||
        !countsMatch(self, function, nValueReferences, nValues) ||
        !arrayGiven(self, function, valueReferences, nValueReferences, "valueReferences") ||
        !arrayGiven(self, function, values, nValues, "values")) {
        return fmi3Error;
    }
    // All or nothing: a refused value leaves the earlier ones of the call unset too.
    ModelValues changed = self.values;
    Message message;
    for (size_t k = 0; k < nValueReferences; ++k) {
        // Works on the copy. With three references of which the last is refused, the first two
        // have changed only the copy, and returning drops it. Entries are applied in order, so a
        // later one is checked against the earlier ones.
        if (!setReal(changed, valueReferences[k], values[k], changeableNow(self), message)) {
            return refuse(self, function, message);
        }
    }
    // The one place where the call takes effect, reached only after every entry has been accepted.
    self.values = changed;
    return fmi3OK;
}

fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance, fmi3ValueReference valueReference,
                                               size_t* nDependencies) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3GetNumberOfVariableDependencies";
    // Must come before dependencyCount, which takes the count by reference and would otherwise be
    // bound to a null pointer.
    if (!pointerGiven(self, function, nDependencies, "nDependencies")) return fmi3Error;
    // The answer depends on the mode, so an importer has to ask again after leaving Initialization
    // Mode.
    return dependencyCount(self, function, valueReference, *nDependencies) ? fmi3OK : fmi3Error;
}

fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference dependent,
                                       size_t elementIndicesOfDependent[], fmi3ValueReference independents[],
                                       size_t elementIndicesOfIndependents[], fmi3DependencyKind dependencyKinds[],
                                       size_t nDependencies) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3GetVariableDependencies";
    size_t expected = 0;
    // Applies the same mode and reference checks as fmi3GetNumberOfVariableDependencies, so the
    // two functions cannot disagree on the count.
    if (!dependencyCount(self, function, dependent, expected)) return fmi3Error;
    // An exact match is required, since the loop below writes nDependencies entries to each array.
    // A count fetched in Initialization Mode and used after it is refused here, because the
    // parameters no longer belong to the knowns.
    if (nDependencies != expected) {
        Message message;
        setMessage(message, "nDependencies is %zu, but V has %zu dependencies now", nDependencies, expected);
        return refuse(self, function, message);
    }
    // All four arrays are checked before the first write, so a refusal leaves each of them
    // untouched.
    if (!arrayGiven(self, function, elementIndicesOfDependent, nDependencies, "elementIndicesOfDependent") ||
        !arrayGiven(self, function, independents, nDependencies, "independents") ||
        !arrayGiven(self, function, elementIndicesOfIndependents, nDependencies, "elementIndicesOfIndependents") ||
        !arrayGiven(self, function, dependencyKinds, nDependencies, "dependencyKinds")) {
        return fmi3Error;
    }
    const bool initial = self.mode == initializationMode;
    // In Initialization Mode the list starts at the parameters and runs on into the inputs. This
    // relies on consecutive references with the inputs directly after the parameters.
    const unsigned first = initial ? firstParameterReference : firstInputReference;
    for (size_t k = 0; k < nDependencies; ++k) {
        // Element indices count from 1 in FMI, and 0 stands for the whole variable, which is what
        // a scalar needs.
        elementIndicesOfDependent[k] = 0;
        // For k = 0 this is the first reference itself. In Initialization Mode k = parameterCount
        // reaches the first input.
        independents[k] = static_cast<fmi3ValueReference>(first + k);
        elementIndicesOfIndependents[k] = 0;
        // Linear in the inputs with coefficients of the tunable parameters;
        // while the parameters are unknowns too, simply dependent.
        dependencyKinds[k] = initial ? fmi3Dependent : fmi3Tunable;
    }
    return fmi3OK;
}

fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    if (!pointerGiven(self, "fmi3GetFMUState", FMUState, "FMUState")) return fmi3Error;
    // The handle is an input as well: it must be null or a state from this interface. An
    // uninitialized variable would be taken for a state and written to.
    auto* saved = static_cast<SavedState*>(*FMUState);
    // A first call with null allocates; a second call with the same handle overwrites that state,
    // so saving at every step does not add memory.
    if (saved == nullptr) saved = newSavedState(self);
    if (saved == nullptr) {
        Message message;
        setMessage(message, "no memory for an FMU state");
        return refuse(self, "fmi3GetFMUState", message);
    }
    // Copies the model values only. The mode is not part of a state, so restoring one does not
    // bring back the mode in which it was saved.
    saved->values = self.values;
    *FMUState = saved;
    return fmi3OK;
}

fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3SetFMUState";
    // Restoring needs an existing state, so a null handle is refused here, while fmi3GetFMUState
    // accepts one.
    if (!pointerGiven(self, function, FMUState, "FMUState")) return fmi3Error;
    const auto* saved = static_cast<const SavedState*>(FMUState);
    Message message;
    // Once the simulation runs, V must stay computable.
    if (self.mode != instantiated && self.mode != initializationMode &&
        !parametersUsable(saved->values, message)) {
        return refuse(self, function, message);
    }
    // Replaces all values at once, including the time and the held V, so a Co-Simulation instance
    // reads the V of the saved moment again. The mode stays what it was.
    self.values = saved->values;
    return fmi3OK;
}

fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
    if (instance == nullptr) return fmi3Error;
    if (!pointerGiven(*asInstance(instance), "fmi3FreeFMUState", FMUState, "FMUState")) return fmi3Error;
    // The handle's address has been checked above; the handle itself is passed on as it is.
    freeSavedState(static_cast<SavedState*>(*FMUState));
    *FMUState = nullptr;
    // With the handle now null, the next fmi3GetFMUState on the same variable allocates a new
    // state instead of writing to freed memory.
    return fmi3OK;
}

fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState, size_t* size) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3SerializedFMUStateSize";
    // The size is a constant, the same for every state; the handle is checked but the state behind
    // it is not read.
    if (!pointerGiven(self, function, FMUState, "FMUState") || !pointerGiven(self, function, size, "size")) {
        return fmi3Error;
    }
    *size = serializedStateSize;
    return fmi3OK;
}

fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState, fmi3Byte serializedState[],
                                 size_t size) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3SerializeFMUState";
    if (!pointerGiven(self, function, FMUState, "FMUState") ||
        !pointerGiven(self, function, serializedState, "serializedState")) {
        return fmi3Error;
    }
    // A larger buffer is refused as well as a smaller one, so the importer has to pass exactly
    // what fmi3SerializedFMUStateSize reported.
    if (size != serializedStateSize) {
        Message message;
        setMessage(message, "size is %zu, but a serialized state has %zu bytes", size, serializedStateSize);
        return refuse(self, function, message);
    }
    // Only the model values go into the bytes. The link between a state and its instance is left
    // out, as it would mean nothing in another process.
    serializeState(static_cast<const SavedState*>(FMUState)->values, serializedState);
    return fmi3OK;
}

fmi3Status fmi3DeserializeFMUState(fmi3Instance instance, const fmi3Byte serializedState[], size_t size,
                                   fmi3FMUState* FMUState) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3DeserializeFMUState";
    if (!pointerGiven(self, function, serializedState, "serializedState") ||
        !pointerGiven(self, function, FMUState, "FMUState")) {
        return fmi3Error;
    }
    // Decoded into a local first: if the bytes or their size are refused, no state has been
    // allocated and *FMUState is unchanged.
    ModelValues values;
    Message message;
    if (!deserializeState(serializedState, size, values, message)) return refuse(self, function, message);
    // Always a new state: *FMUState is only written here, so it may be unset
    // or name a state the importer still keeps.
    SavedState* saved = newSavedState(self);
    // The message is free for reuse here, because deserializeState has succeeded.
    if (saved == nullptr) {
        setMessage(message, "no memory for an FMU state");
        return refuse(self, function, message);
    }
    // The new state belongs to this instance like one from fmi3GetFMUState, and is freed in the
    // same two ways: by fmi3FreeFMUState or together with the instance.
    saved->values = values;
    *FMUState = saved;
    return fmi3OK;
}

fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                        size_t nUnknowns, const fmi3ValueReference knowns[], size_t nKnowns,
                                        const fmi3Float64 seed[], size_t nSeed, fmi3Float64 sensitivity[],
                                        size_t nSensitivity) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3GetDirectionalDerivative";
    // The counts are paired crosswise: one seed for each known and one sensitivity for each
    // unknown. With 1 unknown and 2 knowns, nSeed must be 2 and nSensitivity 1.
    if (!callAllowed(self, function, readableModes) || !countsMatch(self, function, nKnowns, nSeed) ||
        !countsMatch(self, function, nUnknowns, nSensitivity) ||
        !arrayGiven(self, function, unknowns, nUnknowns, "unknowns") ||
        !arrayGiven(self, function, knowns, nKnowns, "knowns") || !arrayGiven(self, function, seed, nSeed, "seed") ||
        !arrayGiven(self, function, sensitivity, nSensitivity, "sensitivity")) {
        return fmi3Error;
    }
    Message message;
    // The call passes only nUnknowns and nKnowns on, which is enough because the checks above made
    // nSensitivity and nSeed equal to them.
    if (!directionalDerivative(self.values, unknowns, nUnknowns, knowns, nKnowns, seed, sensitivity, message)) {
        return refuse(self, function, message);
    }
    return fmi3OK;
}

fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean* discreteStatesNeedUpdate,
                                    fmi3Boolean* terminateSimulation, fmi3Boolean* nominalsOfContinuousStatesChanged,
                                    fmi3Boolean* valuesOfContinuousStatesChanged, fmi3Boolean* nextEventTimeDefined,
                                    fmi3Float64* nextEventTime) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3UpdateDiscreteStates";
    // All six output pointers are checked before the first is written, so a refused call changes
    // none of them.
    if (!callAllowed(self, function, eventMode) ||
        !pointerGiven(self, function, discreteStatesNeedUpdate, "discreteStatesNeedUpdate") ||
        !pointerGiven(self, function, terminateSimulation, "terminateSimulation") ||
        !pointerGiven(self, function, nominalsOfContinuousStatesChanged, "nominalsOfContinuousStatesChanged") ||
        !pointerGiven(self, function, valuesOfContinuousStatesChanged, "valuesOfContinuousStatesChanged") ||
        !pointerGiven(self, function, nextEventTimeDefined, "nextEventTimeDefined") ||
        !pointerGiven(self, function, nextEventTime, "nextEventTime")) {
        return fmi3Error;
    }
    // No discrete states, no events: one pass settles everything.
    *discreteStatesNeedUpdate = false;
    *terminateSimulation = false;
    *nominalsOfContinuousStatesChanged = false;
    *valuesOfContinuousStatesChanged = false;
    *nextEventTimeDefined = false;
    *nextEventTime = 0.0;
    // The mode stays Event Mode; the importer leaves it with fmi3EnterContinuousTimeMode.
    return fmi3OK;
}

fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance) {
    if (instance == nullptr) return fmi3Error;
    // With no discrete states there is nothing to evaluate, so the result is just the mode check.
    return callAllowed(*asInstance(instance), "fmi3EvaluateDiscreteStates", eventMode) ? fmi3OK : fmi3Error;
}

fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    // Comes from Event Mode only, so an instance fresh from initialization passes through here
    // before its time can be set.
    if (!callAllowed(self, "fmi3EnterContinuousTimeMode", eventMode, Interface::modelExchange)) return fmi3Error;
    // From now on changeableNow allows inputs only; to change a tunable parameter the importer has
    // to go back through fmi3EnterEventMode.
    self.mode = continuousTimeMode;
    return fmi3OK;
}

fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance, fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                       fmi3Boolean* enterEventMode, fmi3Boolean* terminateSimulation) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3CompletedIntegratorStep";
    // Neither output is ever set to true: the FMU asks neither for an event nor for the end of the
    // simulation.
    if (!callAllowed(self, function, continuousTimeMode, Interface::modelExchange) ||
        !pointerGiven(self, function, enterEventMode, "enterEventMode") ||
        !pointerGiven(self, function, terminateSimulation, "terminateSimulation")) {
        return fmi3Error;
    }
    *enterEventMode = false;
    *terminateSimulation = false;
    return fmi3OK;
}

fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64 time) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3SetTime";
    if (!callAllowed(self, function, continuousTimeMode, Interface::modelExchange)) return fmi3Error;
    // A refused time leaves the previous one in place.
    if (!__builtin_isfinite(time)) {
        Message message;
        setMessage(message, "time must be finite, found %g", time);
        return refuse(self, function, message);
    }
    // Time may go backwards as well as forwards, as happens when a solver rejects a step and tries
    // a shorter one.
    self.values.time = time;
    return fmi3OK;
}

fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64 /*continuousStates*/[],
                                   size_t nContinuousStates) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3SetContinuousStates";
    // The mode is tested first, and && stops there, so a call in the wrong mode is not also
    // reported for its count. A count of 0 succeeds and does nothing.
    return callAllowed(self, function, continuousTimeMode, Interface::modelExchange) &&
                   sizeIsZero(self, function, nContinuousStates, "nContinuousStates")
               ? fmi3OK
               : fmi3Error;
}

namespace {

// The functions of continuous states and event indicators, of which the FMU has none.
fmi3Status noneToRead(fmi3Instance instance, const char* function, size_t count, const char* what) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    // Allowed in every readable mode, not just in Continuous-Time Mode. The array itself is never
    // passed in, so the importer may give null for it.
    return callAllowed(self, function, readableModes, Interface::modelExchange) &&
                   sizeIsZero(self, function, count, what)
               ? fmi3OK
               : fmi3Error;
}

// The counterpart for the count queries: writes 0 instead of demanding it.
fmi3Status countOfNone(fmi3Instance instance, const char* function, size_t* count, const char* what) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    // anyMode lets an importer ask for the counts right after instantiation, when it sizes its
    // arrays. Co-Simulation instances are refused.
    if (!callAllowed(self, function, anyMode, Interface::modelExchange) || !pointerGiven(self, function, count, what)) {
        return fmi3Error;
    }
    *count = 0;
    return fmi3OK;
}

}  // namespace

fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64 /*derivatives*/[],
                                             size_t nContinuousStates) {
    // The function passes its own name on, so a refusal in the shared helper is logged under the
    // name that the importer called.
    return noneToRead(instance, "fmi3GetContinuousStateDerivatives", nContinuousStates, "nContinuousStates");
}

fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64 /*eventIndicators*/[], size_t nEventIndicators) {
    return noneToRead(instance, "fmi3GetEventIndicators", nEventIndicators, "nEventIndicators");
}

fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64 /*continuousStates*/[],
                                   size_t nContinuousStates) {
    return noneToRead(instance, "fmi3GetContinuousStates", nContinuousStates, "nContinuousStates");
}

fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64 /*nominals*/[],
                                             size_t nContinuousStates) {
    return noneToRead(instance, "fmi3GetNominalsOfContinuousStates", nContinuousStates, "nContinuousStates");
}

fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, size_t* nEventIndicators) {
    // The last argument names the pointer in the message if it is null.
    return countOfNone(instance, "fmi3GetNumberOfEventIndicators", nEventIndicators, "nEventIndicators");
}

fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, size_t* nContinuousStates) {
    return countOfNone(instance, "fmi3GetNumberOfContinuousStates", nContinuousStates, "nContinuousStates");
}

fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                      fmi3Float64 communicationStepSize, fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                      fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn,
                      fmi3Float64* lastSuccessfulTime) {
    if (instance == nullptr) return fmi3Error;
    Instance& self = *asInstance(instance);
    const char* function = "fmi3DoStep";
    // The output pointers are checked before any computing, so a step that has changed the
    // instance can always report its result.
    if (!callAllowed(self, function, stepMode, Interface::coSimulation) ||
        !pointerGiven(self, function, eventHandlingNeeded, "eventHandlingNeeded") ||
        !pointerGiven(self, function, terminateSimulation, "terminateSimulation") ||
        !pointerGiven(self, function, earlyReturn, "earlyReturn") ||
        !pointerGiven(self, function, lastSuccessfulTime, "lastSuccessfulTime")) {
        return fmi3Error;
    }
    Message message;
    // Computed once and used for the check, the stored time and lastSuccessfulTime, so the three
    // agree exactly. A step from 1.0 by 0.5 ends at 1.5.
    const double end = currentCommunicationPoint + communicationStepSize;
    // The negated comparison refuses a step of 0, a negative one and NaN. The end is tested
    // separately because two finite numbers can overflow: 1e308 plus 1e308 is infinite.
    if (!__builtin_isfinite(currentCommunicationPoint) || !(communicationStepSize > 0.0) ||
        !__builtin_isfinite(end)) {
        setMessage(message, "the step from %g by %g is not a finite step forward", currentCommunicationPoint,
                   communicationStepSize);
        return refuse(self, function, message);
    }
    // The inputs hold over the step: V at its end is V of them.
    double voltage = 0.0;
    // On failure neither time nor the held V has moved, so the importer can correct the inputs and
    // repeat the same step.
    if (!computeVoltage(self.values, voltage, message)) return refuse(self, function, message);
    // This is the V that fmi3GetFloat64 returns until the next step, whatever is set in between.
    self.values.heldVoltage = voltage;
    // Time is stored only after V has been computed, so both always belong to the same step.
    self.values.time = end;
    *eventHandlingNeeded = false;
    *terminateSimulation = false;
    *earlyReturn = false;
    *lastSuccessfulTime = end;
    // The step is always taken whole or refused: no early return, no event, no request to
    // terminate.
    return fmi3OK;
}

}  // extern "C"
