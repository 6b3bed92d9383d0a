/*
 * Gives the FMI 2.0 functions their memory handling, saved-state lifetime, call checks and error
 * logging. Memory comes from the importer's functions stored in the instance, or from the C
 * library, and must go back through the same pair. A saved state remembers its owner, so it can be
 * freed without naming the instance. Refusals pass from refuse through logError to the importer's
 * logger.
 */
#include "fmi2_instance.h"

#include <stdlib.h>

namespace fmu::fmi2 {
namespace {

const char* typeName(fmi2Type type) {
    return type == fmi2ModelExchange ? "Model Exchange" : "Co-Simulation";
}

}  // namespace

// Both branches return zeroed memory or null.
void* allocate(const Memory& memory, size_t size) {
    return memory.allocate != nullptr ? memory.allocate(1, size) : calloc(1, size);
}

void release(const Memory& memory, void* pointer) {
    if (pointer == nullptr) return;
    if (memory.release != nullptr) {
        memory.release(pointer);
    } else {
        free(pointer);
    }
}

SavedState* newSavedState(Instance& instance) {
    return listedState(instance, static_cast<SavedState*>(allocate(instance.memory, sizeof(SavedState))));
}

void freeSavedState(SavedState* state) {
    if (state == nullptr) return;
    // Must come before the release, while the state's links can still be read.
    unlistState(*state);
    release(state->owner->memory, state);
}

void freeSavedStates(Instance& instance) {
    while (instance.states != nullptr) freeSavedState(instance.states);
}

const char* stateName(State state) {
    switch (state) {
    case instantiated: return "the instantiated state";
    case initializationMode: return "Initialization Mode";
    case eventMode: return "Event Mode";
    case continuousTimeMode: return "Continuous-Time Mode";
    case stepComplete: return "the stepComplete state";
    case terminated: return "the terminated state";
    }
    return "an unknown state";
}

void logError(const Instance& instance, const Message& message) {
    if (instance.logger == nullptr || !instance.logging.on[logErrorCategory]) return;
    // The logger formats its message as printf does and reads #...# as a
    // variable reference: both marks are doubled to stand for themselves.
    Message escaped;
    size_t out = 0;
    // Leaves room for a doubled mark and the terminator, so a long message is cut but never
    // between the two: "50%" becomes "50%%".
    for (const char* in = message.text; *in != '\0' && out + 2 < sizeof escaped.text; ++in) {
        if (*in == '%' || *in == '#') escaped.text[out++] = *in;
        escaped.text[out++] = *in;
    }
    escaped.text[out] = '\0';
    instance.logger(instance.environment, instance.name, fmi2Error, logCategoryTable[logErrorCategory].name,
                    escaped.text);
}

// Changes the caller's message by putting the function name in front, and always returns fmi2Error
// so callers can return it directly.
fmi2Status refuse(const Instance& instance, const char* function, Message& message) {
    prefixMessage(message, function);
    logError(instance, message);
    return fmi2Error;
}

bool callAllowed(const Instance& instance, const char* function, unsigned states) {
    return stateAllows(instance, function, instance.state, states, stateName(instance.state));
}

bool callAllowed(const Instance& instance, const char* function, unsigned states, fmi2Type type) {
    // The interface type is checked first; if it is wrong, the state is not examined.
    return interfaceMatches(instance, function, instance.type == type, typeName(type), typeName(instance.type)) &&
           callAllowed(instance, function, states);
}

}  // namespace fmu::fmi2
