// One FMI 3.0 instance and what every FMI 3.0 function asks of it: that the
// call is allowed in the instance's mode and interface type, that its
// pointers are there, and a logged message when something is refused.
#ifndef PELMAROSTIVKANE_FMU_FMI3_INSTANCE_H
#define PELMAROSTIVKANE_FMU_FMI3_INSTANCE_H

#include "fmi3_declarations.h"
#include "instance_checks.h"
#include "log_categories.h"
#include "model_core.h"
#include "saved_states.h"

namespace fmu::fmi3 {

enum class Interface { modelExchange, coSimulation };

enum Mode : unsigned {
    instantiated = 1u << 0,
    initializationMode = 1u << 1,
    eventMode = 1u << 2,
    continuousTimeMode = 1u << 3,
    stepMode = 1u << 4,
    terminated = 1u << 5,
};
inline constexpr unsigned anyMode = instantiated | initializationMode | eventMode | continuousTimeMode | stepMode |
                                    terminated;
// The modes in which values can be read.
inline constexpr unsigned readableModes = anyMode & ~instantiated;

struct Instance;
using SavedState = SavedStateOf<Instance>;

struct Instance {
    Interface interface;
    Mode mode;
    ModelValues values;
    LogCategories logging;
    fmi3InstanceEnvironment environment;
    fmi3LogMessageCallback logMessage;
    // The FMU states this instance made and that are not freed yet: freeing
    // the instance frees them too.
    SavedState* states;
};

// A new FMU state, listed with the instance's; null when there is no memory.
SavedState* newSavedState(Instance& instance);
// Frees the state and takes it off its instance's list.
void freeSavedState(SavedState* state);
// Frees every state the instance still has.
void freeSavedStates(Instance& instance);

const char* modeName(Mode mode);

// Logs the message under the error category, when that category is on.
void logError(const Instance& instance, const Message& message);
// Prefixes the message with the function's name, logs it, returns Error.
fmi3Status refuse(const Instance& instance, const char* function, Message& message);

// Refuses (logged) a call outside the given modes or, where the interface is
// given, on an instance of the other interface type.
bool callAllowed(const Instance& instance, const char* function, unsigned modes);
bool callAllowed(const Instance& instance, const char* function, unsigned modes, Interface interface);

// arrayGiven and pointerGiven: instance_checks.h.
// Refuses (logged) a count of values that differs from the count of value references.
bool countsMatch(const Instance& instance, const char* function, size_t references, size_t values);

}  // namespace fmu::fmi3

#endif
