// The FMI 2.0 functions: instantiation and the states of Model Exchange and
// Co-Simulation, values, derivatives and FMU states. Everything about the
// model itself is the model core's.
#include <string.h>

#include "fmi2_instance.h"
#include "fmu_token.h"

using namespace fmu;
using namespace fmu::fmi2;

namespace {

// Plain cast with no check of its own: callers compare the handle with null first and return
// fmi2Error, because without an instance there is no logger to report to.
Instance* asInstance(fmi2Component component) {
    return static_cast<Instance*>(component);
}

// Maps the instance's state to what fmi2SetReal may change. The default covers Event Mode and
// stepComplete; terminated would land there too, but fmi2SetReal refuses that state before asking.
Changeable changeableNow(const Instance& instance) {
    switch (instance.state) {
    case instantiated:
    case initializationMode: return Changeable::startValues;
    case continuousTimeMode: return Changeable::inputsOnly;
    default: return Changeable::tunablesAndInputs;
    }
}

// Co-Simulation reads the V of the last step; before it, and in Model
// Exchange, V follows the inputs at once.
VoltageReading readingNow(const Instance& instance) {
    // A Co-Simulation importer that sets an input after a step still reads the old voltage until
    // the next fmi2DoStep stores a new one. In Initialization Mode nothing has been held yet, so
    // the voltage is computed from the current values.
    return instance.type == fmi2CoSimulation && instance.state != initializationMode ? VoltageReading::held
                                                                                    : VoltageReading::computed;
}

// For calls whose arrays can only be empty here. A count of 0 passes silently; any other count is
// logged through refuse, so the caller only has to turn false into fmi2Error.
bool sizeIsZero(const Instance& instance, const char* function, size_t count, const char* what) {
    if (count == 0) return true;
    Message message;
    setMessage(message, "%s is %zu, but the FMU has none", what, count);
    refuse(instance, function, message);
    return false;
}

// A get or set of a type that no variable has.
fmi2Status ofOtherType(fmi2Component component, const char* function, const char* type, const fmi2ValueReference* vr,
                       size_t nvr, const void* values, bool isSet) {
    // A null handle returns an error without a message, since the logger lives in the instance.
    if (component == nullptr) return fmi2Error;
    Instance& self = *asInstance(component);
    // The masks differ in two bits: a set is allowed in anyState & ~terminated (63 without 32, so
    // 31), which includes instantiated, while a get needs readableStates (62), which leaves
    // instantiated out but keeps terminated.
    if (!callAllowed(self, function, isSet ? anyState & ~terminated : readableStates) ||
        !arrayGiven(self, function, vr, nvr, "vr") || !arrayGiven(self, function, values, nvr, "value")) {
        return fmi2Error;
    }
    // An importer may call every typed getter and setter with an empty list, so zero references
    // succeed. Past this point the call can only be refused.
    if (nvr == 0) return fmi2OK;
    Message message;
    // One reference is enough to explain the refusal, so only the first is looked up. Reading
    // vr[0] relies on nvr being at least 1 here.
    const char* name = variableName(vr[0]);
    if (name == nullptr) {
        setMessage(message, "unknown value reference %u", vr[0]);
    } else {
        setMessage(message, "\"%s\" is a Real variable, not %s", name, type);
    }
    return refuse(self, function, message);
}

// Shared by the Model Exchange getters whose vectors have length zero. It never touches the
// importer's array, so the callers do not pass it on.
fmi2Status noneToRead(fmi2Component component, const char* function, size_t count, const char* what) {
    if (component == nullptr) return fmi2Error;
    Instance& self = *asInstance(component);
    return callAllowed(self, function, readableStates, fmi2ModelExchange) && sizeIsZero(self, function, count, what)
               ? fmi2OK
               : fmi2Error;
}

// Refuses whatever the state or interface type, so the message gives the missing capability as the
// reason and not the moment of the call.
fmi2Status notOffered(fmi2Component component, const char* function, const char* what) {
    if (component == nullptr) return fmi2Error;
    Message message;
    // The text goes in as an argument and not as the format, so a percent sign in it would stay
    // plain text.
    setMessage(message, "%s", what);
    return refuse(*asInstance(component), function, message);
}

// Reuses the state the importer passes in, or makes a new one when *FMUstate is null. The importer
// must therefore set its pointer to null or to a state it still owns: an unset pointer would be
// taken for a state and written to. Returns null, already logged, when there is no memory.
SavedState* savedStateFor(Instance& instance, fmi2FMUstate* FMUstate, const char* function) {
    auto* saved = static_cast<SavedState*>(*FMUstate);
    if (saved == nullptr) saved = newSavedState(instance);
    if (saved == nullptr) {
        Message message;
        setMessage(message, "no memory for an FMU state");
        refuse(instance, function, message);
    }
    return saved;
}

}  // namespace

extern "C" {

const char* fmi2GetTypesPlatform(void) {
    return "default";
}

const char* fmi2GetVersion(void) {
    return "2.0";
}

// Accepted in every state. A refusal comes from switchCategories, which fills the message; any
// nonzero loggingOn counts as on.
fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    Message message;
    if (!switchCategories(self.logging, loggingOn != fmi2False, nCategories, categories, message)) {
        return refuse(self, "fmi2SetDebugLogging", message);
    }
    return fmi2OK;
}

// Builds a temporary instance first, so that the checks can use the same refuse and logError as
// every other function. Only when all checks and both allocations succeed is it copied into
// importer memory. Every path that returns null leaves nothing allocated.
fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String /*fmuResourceLocation*/, const fmi2CallbackFunctions* functions,
                              fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
    if (functions == nullptr) return nullptr;
    // The empty braces zero every field: the list of saved states starts empty, and null memory
    // functions make allocate and release use the C library.
    Instance probe{};  // what logs before there is an instance
    probe.logger = functions->logger;
    probe.environment = functions->componentEnvironment;
    // Both memory functions or neither: one of a pair cannot free what the other gave.
    if (functions->allocateMemory != nullptr && functions->freeMemory != nullptr) {
        probe.memory = Memory{functions->allocateMemory, functions->freeMemory};
    }
    // The logger takes a name with every message, even before there is one.
    probe.name = const_cast<char*>(instanceName != nullptr ? instanceName : "");
    // Done before the first check, because logError drops messages while the error category is
    // off.
    switchAllCategories(probe.logging, loggingOn != fmi2False);
    Message message;
    // Every refusal says why: the importer gets nothing else but the null.
    if (instanceName == nullptr) {
        setMessage(message, "instanceName is null");
        refuse(probe, "fmi2Instantiate", message);
        return nullptr;
    }
    if (fmuType != fmi2ModelExchange && fmuType != fmi2CoSimulation) {
        setMessage(message, "fmuType %d is neither Model Exchange (0) nor Co-Simulation (1)", static_cast<int>(fmuType));
        refuse(probe, "fmi2Instantiate", message);
        return nullptr;
    }
    // The comparison is exact, including case and any braces. Null is tested first, as strcmp must
    // not be given it.
    if (fmuGUID == nullptr || strcmp(fmuGUID, fmi2Guid) != 0) {
        // Only a real string gets quotes: a wrong GUID abc is shown as "abc", a missing one as
        // (null) without quotes.
        setMessage(message, "GUID %s%s%s does not match the model description's %s", fmuGUID ? "\"" : "",
                   fmuGUID ? fmuGUID : "(null)", fmuGUID ? "\"" : "", fmi2Guid);
        refuse(probe, "fmi2Instantiate", message);
        return nullptr;
    }
    // The extra byte is for the terminator: the name "cell" takes 5 bytes, and memcpy below copies
    // all of them.
    const size_t nameSize = strlen(instanceName) + 1;
    auto* instance = static_cast<Instance*>(allocate(probe.memory, sizeof(Instance)));
    auto* name = static_cast<char*>(allocate(probe.memory, nameSize));
    // Both allocations are tried before this single check. If just one failed, the other is given
    // back here, and release ignores the null one.
    if (instance == nullptr || name == nullptr) {
        release(probe.memory, instance);
        release(probe.memory, name);
        setMessage(message, "no memory for an instance");
        refuse(probe, "fmi2Instantiate", message);
        return nullptr;
    }
    memcpy(name, instanceName, nameSize);
    *instance = probe;
    // The copy above brought the logger, environment, memory functions, logging switches and empty
    // state list. The fields that the probe left zero or only borrowed are set from here on.
    instance->type = fmuType;
    instance->state = instantiated;
    // Replaces the pointer borrowed from the importer by the instance's own copy. fmi2FreeInstance
    // releases this field, and the importer's string need not outlive the call.
    instance->name = name;
    setStartValues(instance->values);
    return instance;
}

// The order matters: saved states are released through their owner's memory functions, and the
// name is reached through the instance, so the instance itself goes last. Null is ignored.
void fmi2FreeInstance(fmi2Component c) {
    if (c == nullptr) return;
    // The states the importer did not free are this instance's resources too.
    freeSavedStates(*asInstance(c));
    // A copy, because the functions are stored inside the block that the last release gives back.
    const Memory memory = asInstance(c)->memory;
    release(memory, asInstance(c)->name);
    release(memory, c);
}

// Only the start time is kept. The stop time is checked against it and then dropped, and the
// tolerance is ignored.
fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/, fmi2Real /*tolerance*/,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2SetupExperiment";
    if (!callAllowed(self, function, instantiated)) return fmi2Error;
    Message message;
    // Infinity and NaN are refused here, before anything is stored.
    if (!__builtin_isfinite(startTime)) {
        setMessage(message, "startTime must be finite, found %g", startTime);
        return refuse(self, function, message);
    }
    // Written as a negated >= so that a NaN stop time is refused as well; stopTime < startTime
    // would be false for NaN and let it through. Equal times, such as 0 and 0, are accepted.
    if (stopTimeDefined && !(stopTime >= startTime)) {
        setMessage(message, "stopTime %g is before startTime %g", stopTime, startTime);
        return refuse(self, function, message);
    }
    self.values.time = startTime;
    return fmi2OK;
}

// From here on changeableNow still gives startValues, but values become readable and
// fmi2SetupExperiment is no longer accepted.
fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2EnterInitializationMode", instantiated)) return fmi2Error;
    self.state = initializationMode;
    return fmi2OK;
}

// The voltage is computed once as a test of the parameters: if that fails, the instance does not
// move on.
fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2ExitInitializationMode";
    if (!callAllowed(self, function, initializationMode)) return fmi2Error;
    // The instance stays in Initialization Mode, so that the parameter can be put right.
    Message message;
    double voltage = 0.0;
    if (!computeVoltage(self.values, voltage, message)) return refuse(self, function, message);
    // Gives Co-Simulation a voltage to read before the first fmi2DoStep, since readingNow answers
    // held as soon as Initialization Mode is left.
    self.values.heldVoltage = voltage;
    // Model Exchange starts in Event Mode, so the importer still has to call
    // fmi2EnterContinuousTimeMode before it integrates. Co-Simulation can step at once.
    self.state = self.type == fmi2ModelExchange ? eventMode : stepComplete;
    return fmi2OK;
}

// Not accepted before initialization is complete, nor a second time. Afterwards values can still
// be read, but fmi2SetReal is refused until fmi2Reset.
fmi2Status fmi2Terminate(fmi2Component c) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2Terminate", eventMode | continuousTimeMode | stepComplete)) return fmi2Error;
    self.state = terminated;
    return fmi2OK;
}

// Accepted in every state, and the way back from terminated. Name, logging switches and saved
// states are kept, so a state taken before the reset can still be restored.
fmi2Status fmi2Reset(fmi2Component c) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    setStartValues(self.values);
    self.state = instantiated;
    return fmi2OK;
}

// Stops at the first reference that getReal refuses. Entries before it have then already been
// written, so after an error the importer should not rely on the array.
fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2GetReal";
    if (!callAllowed(self, function, readableStates) || !arrayGiven(self, function, vr, nvr, "vr") ||
        !arrayGiven(self, function, value, nvr, "value")) {
        return fmi2Error;
    }
    Message message;
    for (size_t k = 0; k < nvr; ++k) {
        // The reading is chosen from the interface type and state, so the same reference can give
        // a held or a freshly computed voltage.
        if (!getReal(self.values, vr[k], readingNow(self), value[k], message)) return refuse(self, function, message);
    }
    return fmi2OK;
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2SetReal";
    if (!callAllowed(self, function, anyState & ~terminated) || !arrayGiven(self, function, vr, nvr, "vr") ||
        !arrayGiven(self, function, value, nvr, "value")) {
        return fmi2Error;
    }
    // All or nothing: a refused value leaves the earlier ones of the call unset too.
    ModelValues changed = self.values;
    Message message;
    for (size_t k = 0; k < nvr; ++k) {
        // Works on the copy: if the third of three values is refused, the first two are lost with
        // it and self.values is untouched.
        if (!setReal(changed, vr[k], value[k], changeableNow(self), message)) return refuse(self, function, message);
    }
    // Reached only when every value was accepted. This commits them together; an empty list copies
    // the values back unchanged.
    self.values = changed;
    return fmi2OK;
}

// The integer, Boolean and string functions all go through ofOtherType, which succeeds only for an
// empty list. That is why the value array is never written.
fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]) {
    return ofOtherType(c, "fmi2GetInteger", "Integer", vr, nvr, value, false);
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[]) {
    return ofOtherType(c, "fmi2GetBoolean", "Boolean", vr, nvr, value, false);
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]) {
    return ofOtherType(c, "fmi2GetString", "String", vr, nvr, value, false);
}

// The final true selects the wider state mask for sets, so an empty set also succeeds in the
// instantiated state.
fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[]) {
    return ofOtherType(c, "fmi2SetInteger", "Integer", vr, nvr, value, true);
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean value[]) {
    return ofOtherType(c, "fmi2SetBoolean", "Boolean", vr, nvr, value, true);
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[]) {
    return ofOtherType(c, "fmi2SetString", "String", vr, nvr, value, true);
}

// Takes a snapshot of the model values, with time and held voltage but without the instance's
// state, such as Event Mode. Accepted in every state.
fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2GetFMUstate";
    if (!pointerGiven(self, function, FMUstate, "FMUstate")) return fmi2Error;
    SavedState* saved = savedStateFor(self, FMUstate, function);
    if (saved == nullptr) return fmi2Error;
    // When the importer passed an existing state, this overwrites the old snapshot in place and
    // the pointer stays the same.
    saved->values = self.values;
    *FMUstate = saved;
    return fmi2OK;
}

// Restores values only: the instance stays in the mode it is in, so a snapshot taken in Event Mode
// and set in Continuous-Time Mode does not switch back.
fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2SetFMUstate";
    if (!pointerGiven(self, function, FMUstate, "FMUstate")) return fmi2Error;
    const auto* saved = static_cast<const SavedState*>(FMUstate);
    Message message;
    // Once the simulation runs, V must stay computable.
    if (self.state != instantiated && self.state != initializationMode && !parametersUsable(saved->values, message)) {
        return refuse(self, function, message);
    }
    self.values = saved->values;
    return fmi2OK;
}

// Only the address of the pointer must be given. If the pointer itself is null nothing is freed
// and the call succeeds, so freeing the same variable twice is harmless, as it is set to null
// below.
fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!pointerGiven(self, "fmi2FreeFMUstate", FMUstate, "FMUstate")) return fmi2Error;
    freeSavedState(static_cast<SavedState*>(*FMUstate));
    *FMUstate = nullptr;
    return fmi2OK;
}

// The size is the same for every state, so the state is only checked for being given and not read.
fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t* size) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2SerializedFMUstateSize";
    if (!pointerGiven(self, function, FMUstate, "FMUstate") || !pointerGiven(self, function, size, "size")) {
        return fmi2Error;
    }
    *size = serializedStateSize;
    return fmi2OK;
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[], size_t size) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2SerializeFMUstate";
    if (!pointerGiven(self, function, FMUstate, "FMUstate") ||
        !pointerGiven(self, function, serializedState, "serializedState")) {
        return fmi2Error;
    }
    // The size must match exactly: a larger buffer is refused too, so the importer should pass the
    // number from fmi2SerializedFMUstateSize.
    if (size != serializedStateSize) {
        Message message;
        setMessage(message, "size is %zu, but a serialized state has %zu bytes", size, serializedStateSize);
        return refuse(self, function, message);
    }
    serializeState(static_cast<const SavedState*>(FMUstate)->values, reinterpret_cast<unsigned char*>(serializedState));
    return fmi2OK;
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* FMUstate) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2DeSerializeFMUstate";
    if (!pointerGiven(self, function, serializedState, "serializedState") ||
        !pointerGiven(self, function, FMUstate, "FMUstate")) {
        return fmi2Error;
    }
    ModelValues values;
    Message message;
    // Decodes into a local first. Bytes that are refused thus cost no allocation and leave
    // *FMUstate as it was.
    if (!deserializeState(reinterpret_cast<const unsigned char*>(serializedState), size, values, message)) {
        return refuse(self, function, message);
    }
    // Always a new state: *FMUstate is only written here, so it may be unset
    // or name a state the importer still keeps.
    fmi2FMUstate none = nullptr;
    // Passing a null of its own makes savedStateFor take the allocating branch, whatever the
    // importer's pointer holds.
    SavedState* saved = savedStateFor(self, &none, function);
    if (saved == nullptr) return fmi2Error;
    saved->values = values;
    *FMUstate = saved;
    return fmi2OK;
}

// Allowed for both interface types. The seeds in dvKnown pair with vKnown_ref and the results in
// dvUnknown with vUnknown_ref, hence the two separate counts in the array checks.
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,
                                        const fmi2ValueReference vKnown_ref[], size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[]) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2GetDirectionalDerivative";
    if (!callAllowed(self, function, readableStates) ||
        !arrayGiven(self, function, vUnknown_ref, nUnknown, "vUnknown_ref") ||
        !arrayGiven(self, function, vKnown_ref, nKnown, "vKnown_ref") ||
        !arrayGiven(self, function, dvKnown, nKnown, "dvKnown") ||
        !arrayGiven(self, function, dvUnknown, nUnknown, "dvUnknown")) {
        return fmi2Error;
    }
    Message message;
    if (!directionalDerivative(self.values, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown, dvUnknown, message)) {
        return refuse(self, function, message);
    }
    return fmi2OK;
}

// Accepted only from Continuous-Time Mode; after initialization a Model Exchange instance is in
// Event Mode already.
fmi2Status fmi2EnterEventMode(fmi2Component c) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2EnterEventMode", continuousTimeMode, fmi2ModelExchange)) return fmi2Error;
    self.state = eventMode;
    return fmi2OK;
}

// Leaves the instance in Event Mode and changes no value, so repeated calls give the same answer.
// The importer moves on with fmi2EnterContinuousTimeMode. The 0.0 for the next event time carries
// no meaning, as its defined flag is false.
fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* fmi2eventInfo) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2NewDiscreteStates";
    if (!callAllowed(self, function, eventMode, fmi2ModelExchange) ||
        !pointerGiven(self, function, fmi2eventInfo, "fmi2eventInfo")) {
        return fmi2Error;
    }
    // No discrete states, no events: one pass settles everything.
    *fmi2eventInfo = fmi2EventInfo{fmi2False, fmi2False, fmi2False, fmi2False, fmi2False, 0.0};
    return fmi2OK;
}

// Once here, changeableNow gives inputsOnly, so tunable parameters have to be set in Event Mode,
// before this call.
fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2EnterContinuousTimeMode", eventMode, fmi2ModelExchange)) return fmi2Error;
    self.state = continuousTimeMode;
    return fmi2OK;
}

// Always answers that neither an event nor an end is needed. Both outputs are checked before
// either is written.
fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                       fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2CompletedIntegratorStep";
    if (!callAllowed(self, function, continuousTimeMode, fmi2ModelExchange) ||
        !pointerGiven(self, function, enterEventMode, "enterEventMode") ||
        !pointerGiven(self, function, terminateSimulation, "terminateSimulation")) {
        return fmi2Error;
    }
    *enterEventMode = fmi2False;
    *terminateSimulation = fmi2False;
    return fmi2OK;
}

// Only finiteness is checked, so time may also go back, as when an integrator rejects a step and
// tries a shorter one.
fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2SetTime";
    if (!callAllowed(self, function, eventMode | continuousTimeMode, fmi2ModelExchange)) return fmi2Error;
    if (!__builtin_isfinite(time)) {
        Message message;
        setMessage(message, "time must be finite, found %g", time);
        return refuse(self, function, message);
    }
    self.values.time = time;
    return fmi2OK;
}

// With no continuous states the only valid call has nx 0. The state check comes first and, if it
// fails, the size is not looked at.
fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real /*x*/[], size_t nx) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2SetContinuousStates";
    return callAllowed(self, function, continuousTimeMode, fmi2ModelExchange) && sizeIsZero(self, function, nx, "nx")
               ? fmi2OK
               : fmi2Error;
}

// This and the next three getters differ only in the function and count names used in the message;
// noneToRead accepts a count of 0 and nothing else.
fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real /*derivatives*/[], size_t nx) {
    return noneToRead(c, "fmi2GetDerivatives", nx, "nx");
}

fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real /*eventIndicators*/[], size_t ni) {
    return noneToRead(c, "fmi2GetEventIndicators", ni, "ni");
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real /*x*/[], size_t nx) {
    return noneToRead(c, "fmi2GetContinuousStates", nx, "nx");
}

fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real /*x_nominal*/[], size_t nx) {
    return noneToRead(c, "fmi2GetNominalsOfContinuousStates", nx, "nx");
}

// The input and output derivative functions both refuse even an empty list, unlike the typed
// getters and setters.
fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference /*vr*/[], size_t /*nvr*/,
                                       const fmi2Integer /*order*/[], const fmi2Real /*value*/[]) {
    return notOffered(c, "fmi2SetRealInputDerivatives",
                      "the FMU takes no input derivatives (canInterpolateInputs is false)");
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference /*vr*/[], size_t /*nvr*/,
                                        const fmi2Integer /*order*/[], fmi2Real /*value*/[]) {
    return notOffered(c, "fmi2GetRealOutputDerivatives",
                      "the FMU offers no output derivatives (maxOutputDerivativeOrder is 0)");
}

// Checks the step, computes the voltage from the current inputs, then stores voltage and time
// together. After a refusal both keep their previous values.
fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    const char* function = "fmi2DoStep";
    if (!callAllowed(self, function, stepComplete, fmi2CoSimulation)) return fmi2Error;
    Message message;
    // Computed before the check so that the sum can be tested as well: 1e308 by 1e308 has two
    // finite parts but an infinite end.
    const double end = currentCommunicationPoint + communicationStepSize;
    // The negated comparison refuses a NaN step along with zero and negative ones. A step from 1
    // by 0.5 passes and sets the time to 1.5.
    if (!__builtin_isfinite(currentCommunicationPoint) || !(communicationStepSize > 0.0) ||
        !__builtin_isfinite(end)) {
        setMessage(message, "the step from %g by %g is not a finite step forward", currentCommunicationPoint,
                   communicationStepSize);
        return refuse(self, function, message);
    }
    // The inputs hold over the step: V at its end is V of them.
    double voltage = 0.0;
    if (!computeVoltage(self.values, voltage, message)) return refuse(self, function, message);
    // This is what fmi2GetReal returns as the voltage until the next step, even if inputs are set
    // in between.
    self.values.heldVoltage = voltage;
    self.values.time = end;
    return fmi2OK;
}

// Since fmi2DoStep finishes its work before returning, there is never anything to cancel and the
// call is refused in every state.
fmi2Status fmi2CancelStep(fmi2Component c) {
    return notOffered(c, "fmi2CancelStep", "no step is pending: fmi2DoStep never returns fmi2Pending");
}

// The status functions: of a step that ran to its end, only the time and
// that the slave goes on are known; the standard's answer to the rest is Discard.
fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind /*s*/, fmi2Status* value) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2GetStatus", readableStates, fmi2CoSimulation) ||
        !pointerGiven(self, "fmi2GetStatus", value, "value")) {
        return fmi2Error;
    }
    // The value is checked but not written, so the importer must look at the returned status
    // first.
    return fmi2Discard;
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2GetRealStatus", readableStates, fmi2CoSimulation) ||
        !pointerGiven(self, "fmi2GetRealStatus", value, "value")) {
        return fmi2Error;
    }
    // Every other kind is discarded with the value left unwritten. The time below is the end of
    // the last step, or the start time before the first one.
    if (s != fmi2LastSuccessfulTime) return fmi2Discard;
    *value = self.values.time;
    return fmi2OK;
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind /*s*/, fmi2Integer* value) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2GetIntegerStatus", readableStates, fmi2CoSimulation) ||
        !pointerGiven(self, "fmi2GetIntegerStatus", value, "value")) {
        return fmi2Error;
    }
    // Every kind is discarded for integers, and the value stays unwritten.
    return fmi2Discard;
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2GetBooleanStatus", readableStates, fmi2CoSimulation) ||
        !pointerGiven(self, "fmi2GetBooleanStatus", value, "value")) {
        return fmi2Error;
    }
    // The only kind answered here is whether the slave wants to end, and the answer is false.
    if (s != fmi2Terminated) return fmi2Discard;
    *value = fmi2False;
    return fmi2OK;
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind /*s*/, fmi2String* value) {
    if (c == nullptr) return fmi2Error;
    Instance& self = *asInstance(c);
    if (!callAllowed(self, "fmi2GetStringStatus", readableStates, fmi2CoSimulation) ||
        !pointerGiven(self, "fmi2GetStringStatus", value, "value")) {
        return fmi2Error;
    }
    // As for integers, no kind has an answer, and the string pointer is left as the importer set
    // it.
    return fmi2Discard;
}

}  // extern "C"
