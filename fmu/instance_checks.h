// The checks that the FMI 3.0 and 2.0 functions make alike before they do
// anything: the call's state, the interface type it belongs to, and the
// arrays and pointers it is given. Each layer's Instance comes with its own
// refuse(instance, function, message), found beside it, which logs the
// refusal as that standard wants; what the two standards call the states
// and types is the layers' too.
#ifndef PELMAROSTIVKANE_FMU_INSTANCE_CHECKS_H
#define PELMAROSTIVKANE_FMU_INSTANCE_CHECKS_H

#include <stddef.h>

#include "model_core.h"

namespace fmu {

// A call allowed in the states `allowed` (bits), made in `current` (a bit),
// which the standard calls `currentName`.
template <class Instance>
bool stateAllows(const Instance& instance, const char* function, unsigned current, unsigned allowed,
                 const char* currentName) {
    if ((current & allowed) != 0) return true;
    Message message;
    setMessage(message, "not allowed in %s", currentName);
    refuse(instance, function, message);
    return false;
}

// A function of the interface type named `wanted` on an instance of the
// type named `actual`, which is refused unless the two are the same type.
template <class Instance>
bool interfaceMatches(const Instance& instance, const char* function, bool same, const char* wanted,
                      const char* actual) {
    if (same) return true;
    Message message;
    setMessage(message, "a %s function, but the instance was instantiated for %s", wanted, actual);
    refuse(instance, function, message);
    return false;
}

// A null array that is meant to hold count elements is refused.
template <class Instance>
bool arrayGiven(const Instance& instance, const char* function, const void* array, size_t count, const char* what) {
    if (array != nullptr || count == 0) return true;
    Message message;
    setMessage(message, "%s is null, but should hold %zu elements", what, count);
    refuse(instance, function, message);
    return false;
}

// A null pointer where the standard wants one is refused.
template <class Instance>
bool pointerGiven(const Instance& instance, const char* function, const void* pointer, const char* what) {
    if (pointer != nullptr) return true;
    Message message;
    setMessage(message, "%s is null", what);
    refuse(instance, function, message);
    return false;
}

}  // namespace fmu

#endif
