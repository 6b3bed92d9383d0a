// One FMI 2.0 instance and what every FMI 2.0 function asks of it: that the
// call is allowed in the instance's state and interface type, that its
// pointers are there, and a logged message when something is refused.
#ifndef PELMAROSTIVKANE_FMU_FMI2_INSTANCE_H
#define PELMAROSTIVKANE_FMU_FMI2_INSTANCE_H

#include "fmi2_declarations.h"
#include "instance_checks.h"
#include "log_categories.h"
#include "model_core.h"
#include "saved_states.h"

namespace fmu::fmi2 {

enum State : unsigned {
    instantiated = 1u << 0,
    initializationMode = 1u << 1,
    eventMode = 1u << 2,
    continuousTimeMode = 1u << 3,
    stepComplete = 1u << 4,
    terminated = 1u << 5,
};
inline constexpr unsigned anyState = instantiated | initializationMode | eventMode | continuousTimeMode |
                                     stepComplete | terminated;
inline constexpr unsigned readableStates = anyState & ~instantiated;

// The importer's memory functions, or the C library's when it gives none.
struct Memory {
    fmi2CallbackAllocateMemory allocate;
    fmi2CallbackFreeMemory release;
};
void* allocate(const Memory& memory, size_t size);
void release(const Memory& memory, void* pointer);

struct Instance;
using SavedState = SavedStateOf<Instance>;

struct Instance {
    fmi2Type type;
    State state;
    ModelValues values;
    LogCategories logging;
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment environment;
    Memory memory;
    char* name;  // for the logger, which takes it with every message
    // The FMU states this instance made and that are not freed yet: freeing
    // the instance frees them too.
    SavedState* states;
};

// A new FMU state in the instance's memory, listed with its states; null
// when there is no memory.
SavedState* newSavedState(Instance& instance);
// Frees the state with its instance's memory functions and takes it off its list.
void freeSavedState(SavedState* state);
// Frees every state the instance still has.
void freeSavedStates(Instance& instance);

const char* stateName(State state);

void logError(const Instance& instance, const Message& message);
fmi2Status refuse(const Instance& instance, const char* function, Message& message);
bool callAllowed(const Instance& instance, const char* function, unsigned states);
bool callAllowed(const Instance& instance, const char* function, unsigned states, fmi2Type type);
// arrayGiven and pointerGiven: instance_checks.h.

}  // namespace fmu::fmi2

#endif
