#include "fmi3_instance.h"

namespace fmu::fmi3 {

const char* modeName(Mode mode) {
    switch (mode) {
    case instantiated: return "Instantiated";
    case initializationMode: return "Initialization Mode";
    case eventMode: return "Event Mode";
    case continuousTimeMode: return "Continuous-Time Mode";
    case stepMode: return "Step Mode";
    case terminated: return "Terminated";
    }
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
    if ((instance.mode & modes) != 0) return true;
    Message message;
    setMessage(message, "not allowed in %s", modeName(instance.mode));
    refuse(instance, function, message);
    return false;
}

bool callAllowed(const Instance& instance, const char* function, unsigned modes, Interface interface) {
    if (instance.interface != interface) {
        Message message;
        setMessage(message, "a %s function, but the instance was instantiated for %s",
                   interface == Interface::modelExchange ? "Model Exchange" : "Co-Simulation",
                   instance.interface == Interface::modelExchange ? "Model Exchange" : "Co-Simulation");
        refuse(instance, function, message);
        return false;
    }
    return callAllowed(instance, function, modes);
}

bool arrayGiven(const Instance& instance, const char* function, const void* array, size_t count, const char* what) {
    if (array != nullptr || count == 0) return true;
    Message message;
    setMessage(message, "%s is null, but should hold %zu elements", what, count);
    refuse(instance, function, message);
    return false;
}

bool pointerGiven(const Instance& instance, const char* function, const void* pointer, const char* what) {
    if (pointer != nullptr) return true;
    Message message;
    setMessage(message, "%s is null", what);
    refuse(instance, function, message);
    return false;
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
