/*
 * Gatekeeping for FMI 3.0 calls and upkeep of saved states. The checks are the templates of
 * instance_checks.h, given here the FMI 3.0 names of modes and interface types; one that fails
 * calls back into refuse, which names the function, logs the message and returns fmi3Error. A
 * caller thus has only to return when a check gives false.
 */
#include "fmi3_instance.h"

#include <stdlib.h>

namespace fmu::fmi3 {
namespace {

const char* interfaceName(Interface interface) {
    return interface == Interface::modelExchange ? "Model Exchange" : "Co-Simulation";
}

}  // namespace

const char* modeName(Mode mode) {
    switch (mode) {
    case instantiated: return "Instantiated";
    case initializationMode: return "Initialization Mode";
    case eventMode: return "Event Mode";
    case continuousTimeMode: return "Continuous-Time Mode";
    case stepMode: return "Step Mode";
    case terminated: return "Terminated";
    }
    // Reached when the value is not exactly one of the bits above, such as a zeroed mode.
    return "an unknown mode";
}

void logError(const Instance& instance, const Message& message) {
    // With logging off the standard allows no call of the logger at all.
    if (instance.logMessage == nullptr || !instance.logging.on[logErrorCategory]) return;
    instance.logMessage(instance.environment, fmi3Error, logCategoryTable[logErrorCategory].name, message.text);
}

fmi3Status refuse(const Instance& instance, const char* function, Message& message) {
    prefixMessage(message, function);
    logError(instance, message);
    return fmi3Error;
}

bool callAllowed(const Instance& instance, const char* function, unsigned modes) {
    // Example: eventMode is 4 and readableModes is 62, and 4 & 62 is not zero, so the call passes.
    return stateAllows(instance, function, instance.mode, modes, modeName(instance.mode));
}

bool callAllowed(const Instance& instance, const char* function, unsigned modes, Interface interface) {
    // The interface is tested first and && stops there, so a refused call logs one message, not
    // two.
    return interfaceMatches(instance, function, instance.interface == interface, interfaceName(interface),
                            interfaceName(instance.interface)) &&
           callAllowed(instance, function, modes);
}

SavedState* newSavedState(Instance& instance) {
    return listedState(instance, static_cast<SavedState*>(calloc(1, sizeof(SavedState))));
}

void freeSavedState(SavedState* state) {
    if (state == nullptr) return;
    // Must precede free, as the list would otherwise still hold the freed state, and
    // freeSavedStates loops until that list is empty.
    unlistState(*state);
    free(state);
}

void freeSavedStates(Instance& instance) {
    while (instance.states != nullptr) freeSavedState(instance.states);
}

bool countsMatch(const Instance& instance, const char* function, size_t references, size_t values) {
    if (references == values) return true;
    Message message;
    setMessage(message, "%zu value references but %zu values: every variable of the FMU is a scalar", references,
               values);
    refuse(instance, function, message);
    return false;
}

}  // namespace fmu::fmi3
