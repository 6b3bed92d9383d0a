/*
 * Holds the model's values and computes its output V from them, independent of either FMI version.
 * Values are addressed by reference, an index into variableTable, whose ranges for parameters and
 * inputs are mapped to the arrays of ModelValues. Setting, reading, differentiating and restoring
 * return false with a message when refused. Inputs are kept finite on entry, while parameters may
 * be unusable for a time, so parametersUsable is asked again before each computation of V or its
 * gradient.
 */
#include "model_core.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "drive_formula.h"

namespace fmu {
namespace {

// Begins every serialized state and is compared on reading. It has no terminating zero, so its
// length comes from sizeof.
constexpr unsigned char stateTag[8] = {'P', 'e', 'l', 'm', 'S', 't', '0', '1'};

// The compiler's own test: std::isfinite may call into the math library.
bool isFinite(double value) {
    return __builtin_isfinite(value);
}

bool isParameter(unsigned reference) {
    return reference >= firstParameterReference && reference < firstParameterReference + parameterCount;
}

bool isInput(unsigned reference) {
    return reference >= firstInputReference && reference < firstInputReference + inputCount;
}

// A value as the program writes it in its messages: nan without a sign.
void appendValue(Message& message, double value) {
    // Only a NaN differs from itself. It is written by hand because printf may put a sign before
    // it.
    if (value != value) {
        appendMessage(message, "nan");
    } else {
        // Seventeen significant digits are enough to tell any two doubles apart.
        appendMessage(message, "%.17g", value);
    }
}

unsigned parameterIndex(const char* name) {
    for (unsigned k = 0; k < parameterCount; ++k) {
        if (strcmp(variableTable[firstParameterReference + k].name, name) == 0) return k;
    }
    // One past the last index stands for a name that no parameter has.
    return parameterCount;
}

// Appends "a", "a and b" or "a, b and c" for the parameters, of those at
// the given indices, whose values pass the test, each as "name = value";
// gives how many there were.
template <typename Test>
unsigned appendListed(Message& message, const ModelValues& values, const unsigned* indices, unsigned count,
                      Test test) {
    unsigned total = 0;
    // Counted in a pass of its own, because the separator before an entry depends on whether it is
    // the last one.
    for (unsigned k = 0; k < count; ++k) total += test(values.parameters[indices[k]]) ? 1 : 0;
    unsigned written = 0;
    for (unsigned k = 0; k < count; ++k) {
        const double value = values.parameters[indices[k]];
        if (!test(value)) continue;
        // With three entries, the second has written = 1 and gets ", "; the third has written = 2,
        // and 2 + 1 == 3 gives " and ".
        if (written > 0) appendMessage(message, written + 1 == total ? " and " : ", ");
        appendMessage(message, "%s = ", variableTable[firstParameterReference + indices[k]].name);
        // Negative zero equals 0.0 as well, so it is printed as "0" and not "-0".
        appendValue(message, value == 0.0 ? 0.0 : value);
        ++written;
    }
    return total;
}

DriveParameters driveParameters(const ModelValues& values) {
    const double* p = values.parameters;
    // Goes by position: the order of the parameters in variableTable must be that of the fields of
    // DriveParameters.
    return DriveParameters{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10]};
}

void unknownReference(unsigned reference, Message& message) {
    setMessage(message, "unknown value reference %u (the FMU's are 0 to %u)", reference, variableCount - 1);
}

}  // namespace

void setMessage(Message& message, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Text that is too long is cut, and still terminated.
    vsnprintf(message.text, sizeof message.text, format, arguments);
    va_end(arguments);
}

void appendMessage(Message& message, const char* format, ...) {
    // The message must already hold terminated text, so a fresh one has to be zeroed or set first.
    const size_t used = strlen(message.text);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message.text + used, sizeof message.text - used, format, arguments);
    va_end(arguments);
}

void prefixMessage(Message& message, const char* prefix) {
    // Cut from the end of the text, never from the prefix that names the call.
    constexpr size_t capacity = sizeof message.text;
    size_t prefixLength = strlen(prefix);
    // The 3 bytes are the colon, the space and the terminator.
    if (prefixLength > capacity - 3) prefixLength = capacity - 3;
    size_t textLength = strlen(message.text);
    // In a buffer of 20 bytes, a prefix of 8 characters would leave 20 - 1 - 8 - 2 = 9 for the
    // text.
    if (prefixLength + 2 + textLength > capacity - 1) textLength = capacity - 1 - prefixLength - 2;
    // The text moves before the prefix is written over its old place. Both ranges lie in one
    // buffer and can overlap, hence memmove; the terminator is not moved and is set at the end.
    memmove(message.text + prefixLength + 2, message.text, textLength);
    memcpy(message.text, prefix, prefixLength);
    message.text[prefixLength] = ':';
    message.text[prefixLength + 1] = ' ';
    message.text[prefixLength + 2 + textLength] = '\0';
}

const char* variableName(unsigned reference) {
    return reference < variableCount ? variableTable[reference].name : nullptr;
}

void setStartValues(ModelValues& values) {
    for (unsigned k = 0; k < parameterCount; ++k) values.parameters[k] = variableTable[firstParameterReference + k].start;
    for (unsigned k = 0; k < inputCount; ++k) values.inputs[k] = variableTable[firstInputReference + k].start;
    values.time = 0.0;
    values.heldVoltage = 0.0;
}

bool setReal(ModelValues& values, unsigned reference, double value, Changeable changeable, Message& message) {
    if (reference >= variableCount) {
        unknownReference(reference, message);
        return false;
    }
    const char* name = variableTable[reference].name;
    if (reference == timeReference) {
        setMessage(message, "\"%s\" is the independent variable: it is not set, it advances", name);
        return false;
    }
    if (reference == voltageReference) {
        setMessage(message, "\"%s\" is the output: it cannot be set", name);
        return false;
    }
    if (isInput(reference)) {
        // Parameters get no such test: before the simulation runs they are stored as given, and
        // parametersUsable finds a bad one later.
        if (!isFinite(value)) {
            setMessage(message, "input %s = ", name);
            appendValue(message, value);
            appendMessage(message, " is not finite");
            return false;
        }
        values.inputs[reference - firstInputReference] = value;
        return true;
    }
    // Time, V and the inputs have returned by now, so what remains is taken to be a parameter.
    const unsigned index = reference - firstParameterReference;
    if (changeable == Changeable::inputsOnly) {
        setMessage(message, "parameter \"%s\" is tunable in Event Mode only, not in Continuous-Time Mode", name);
        return false;
    }
    // The new value is tried in a copy, since it is usable or not only together with the other
    // parameters. A refusal leaves the real values alone.
    ModelValues changed = values;
    changed.parameters[index] = value;
    // Once the simulation runs, a new value must leave V computable.
    if (changeable == Changeable::tunablesAndInputs && !parametersUsable(changed, message)) return false;
    values.parameters[index] = value;
    return true;
}

bool getReal(const ModelValues& values, unsigned reference, VoltageReading reading, double& value,
             Message& message) {
    if (reference >= variableCount) {
        unknownReference(reference, message);
        return false;
    }
    if (reference == timeReference) {
        value = values.time;
    } else if (isParameter(reference)) {
        value = values.parameters[reference - firstParameterReference];
    } else if (isInput(reference)) {
        value = values.inputs[reference - firstInputReference];
    } else if (reading == VoltageReading::held) {
        // The stored voltage is given as it is, so this reading cannot fail, while the computed
        // one below can.
        value = values.heldVoltage;
    } else {
        return computeVoltage(values, value, message);
    }
    return true;
}

// Worded as the program words it: the parameters that leave no V finite,
// the zero divisors first, each named with its value.
bool parametersUsable(const ModelValues& values, Message& message) {
    // The divisor's factors in the order the program names them.
    const unsigned divisors[] = {parameterIndex("i"), parameterIndex("cgear"), parameterIndex("K")};
    unsigned all[parameterCount];
    for (unsigned k = 0; k < parameterCount; ++k) all[k] = k;
    // Zeroed so that the first append finds an empty text.
    Message zero{};
    Message infinite{};
    // Negative zero passes this test too.
    const unsigned zeros = appendListed(zero, values, divisors, 3, [](double value) { return value == 0.0; });
    const unsigned infinites =
        appendListed(infinite, values, all, parameterCount, [](double value) { return !isFinite(value); });
    if (zeros == 0 && infinites == 0) return true;
    setMessage(message, "V is not finite for any input: ");
    // With i and K both 0 this reads "... divides by (i*cgear)*K, and i = 0 and K = 0".
    if (zeros > 0) appendMessage(message, "the formula divides by (i*cgear)*K, and %s", zero.text);
    if (zeros > 0 && infinites > 0) appendMessage(message, "; ");
    if (infinites > 0) {
        appendMessage(message, "the parameter%s %s %s not finite", infinites == 1 ? "" : "s", infinite.text,
                      infinites == 1 ? "is" : "are");
    }
    return false;
}

bool computeVoltage(const ModelValues& values, double& voltage, Message& message) {
    if (!parametersUsable(values, message)) return false;
    const double(&inputs)[inputCount] = values.inputs;
    voltage = driveVoltage(driveParameters(values), inputs);
    // Finite parameters and inputs can still give a result too large for a double. In that case
    // voltage has been overwritten although the call fails.
    if (!isFinite(voltage)) {
        setMessage(message, "V is not finite (");
        appendValue(message, voltage);
        appendMessage(message, ") for these parameters and inputs: it exceeds the range of a double");
        return false;
    }
    return true;
}

// Gives the gradient of V times the seed. All checks come before the first write to sensitivity,
// so a refusal leaves that array untouched.
bool directionalDerivative(const ModelValues& values, const unsigned* unknowns, size_t unknownCount,
                           const unsigned* knowns, size_t knownCount, const double* seed, double* sensitivity,
                           Message& message) {
    for (size_t j = 0; j < unknownCount; ++j) {
        if (unknowns[j] >= variableCount) {
            unknownReference(unknowns[j], message);
            return false;
        }
        if (unknowns[j] != voltageReference) {
            setMessage(message, "\"%s\" is no unknown: V is the FMU's only output", variableTable[unknowns[j]].name);
            return false;
        }
    }
    for (size_t k = 0; k < knownCount; ++k) {
        if (knowns[k] >= variableCount) {
            unknownReference(knowns[k], message);
            return false;
        }
        // Also keeps the index into gradient below within its inputCount elements.
        if (!isInput(knowns[k])) {
            setMessage(message, "\"%s\" is no input: V's derivatives are offered with respect to z to z5",
                       variableTable[knowns[k]].name);
            return false;
        }
    }
    if (!parametersUsable(values, message)) return false;
    double gradient[inputCount];
    // Takes no inputs: the gradient depends on the parameters alone.
    driveVoltageGradient(driveParameters(values), gradient);
    double sum = 0.0;
    // Gradient entries 2 and 3 with seeds 1 and 10 give 2 + 30 = 32. An input listed twice counts
    // twice, and no knowns at all give 0.
    for (size_t k = 0; k < knownCount; ++k) sum = sum + gradient[knowns[k] - firstInputReference] * seed[k];
    // The coefficients' products can overflow where V's do not: such a
    // derivative is refused as a V beyond a double is.
    if (!isFinite(sum)) {
        setMessage(message, "V's derivative is not finite (");
        appendValue(message, sum);
        appendMessage(message, ") for these parameters and seeds: it exceeds the range of a double");
        return false;
    }
    // Every unknown is V: the same sum for each.
    for (size_t j = 0; j < unknownCount; ++j) sensitivity[j] = sum;
    return true;
}

// Writes tag, parameters, inputs, time and held voltage back to back, as raw bytes in the
// machine's own format. The buffer must have room for serializedStateSize bytes, and
// deserializeState must read in the same order.
void serializeState(const ModelValues& values, unsigned char* bytes) {
    memcpy(bytes, stateTag, sizeof stateTag);
    unsigned char* at = bytes + sizeof stateTag;
    memcpy(at, values.parameters, sizeof values.parameters);
    at += sizeof values.parameters;
    memcpy(at, values.inputs, sizeof values.inputs);
    at += sizeof values.inputs;
    memcpy(at, &values.time, sizeof values.time);
    at += sizeof values.time;
    memcpy(at, &values.heldVoltage, sizeof values.heldVoltage);
}

bool deserializeState(const unsigned char* bytes, size_t size, ModelValues& values, Message& message) {
    // The size is tested first, so that memcmp does not read past a buffer shorter than the tag.
    if (size != serializedStateSize || memcmp(bytes, stateTag, sizeof stateTag) != 0) {
        setMessage(message, "not a serialized state of this FMU (%zu bytes; its states have %zu and begin with its tag)",
                   size, serializedStateSize);
        return false;
    }
    // Filled apart from values, which are replaced only once everything has passed.
    ModelValues read;
    const unsigned char* at = bytes + sizeof stateTag;
    memcpy(read.parameters, at, sizeof read.parameters);
    at += sizeof read.parameters;
    memcpy(read.inputs, at, sizeof read.inputs);
    at += sizeof read.inputs;
    memcpy(&read.time, at, sizeof read.time);
    at += sizeof read.time;
    memcpy(&read.heldVoltage, at, sizeof read.heldVoltage);
    // Upholds the rule of setReal that inputs are finite. Parameters are not tested, as a state
    // may have been saved while they were unusable.
    for (unsigned k = 0; k < inputCount; ++k) {
        if (!isFinite(read.inputs[k])) {
            setMessage(message, "the serialized state's input \"%s\" is not finite",
                       variableTable[firstInputReference + k].name);
            return false;
        }
    }
    values = read;
    return true;
}

}  // namespace fmu
