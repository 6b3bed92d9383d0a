// The FMU states an instance has made and the importer has not freed yet,
// listed through the states themselves: freeing the instance frees those
// that are left, in either standard. Each layer allocates and frees a state
// its own way; the list is the same.
#ifndef PELMAROSTIVKANE_FMU_SAVED_STATES_H
#define PELMAROSTIVKANE_FMU_SAVED_STATES_H

#include "model_core.h"

namespace fmu {

template <class Instance>
struct SavedStateOf {
    ModelValues values;
    Instance* owner;
    SavedStateOf* previous;
    SavedStateOf* next;
};

// Lists a state just allocated for `instance` (null when there was no memory,
// and then returned as it is).
template <class Instance>
SavedStateOf<Instance>* listedState(Instance& instance, SavedStateOf<Instance>* state) {
    if (state == nullptr) return nullptr;
    state->owner = &instance;
    state->previous = nullptr;
    state->next = instance.states;
    if (instance.states != nullptr) instance.states->previous = state;
    instance.states = state;
    return state;
}

// Takes a state off its instance's list, before it is freed.
template <class Instance>
void unlistState(SavedStateOf<Instance>& state) {
    if (state.previous != nullptr) {
        state.previous->next = state.next;
    } else {
        state.owner->states = state.next;
    }
    if (state.next != nullptr) state.next->previous = state.previous;
}

}  // namespace fmu

#endif
