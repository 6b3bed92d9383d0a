// The FMU's model, apart from either standard's calling convention: the
// values of the variables, the checks a value must pass, V from the drive
// formula, its derivatives and the FMU state as bytes. Both FMI layers call
// this; neither has a formula or a check of its own.
#ifndef PELMAROSTIVKANE_FMU_MODEL_CORE_H
#define PELMAROSTIVKANE_FMU_MODEL_CORE_H

#include <stddef.h>

#include "model_variables.h"

namespace fmu {

struct ModelValues {
    double parameters[parameterCount];
    double inputs[inputCount];
    double time;
    // Co-simulation: V of the inputs that the last step advanced over.
    double heldVoltage;
};

// A failure's text, bounded, for the importer's logger.
struct Message {
    char text[384];
};

// Fills the message printf-style, cutting what does not fit.
void setMessage(Message& message, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendMessage(Message& message, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Puts "prefix: " in front of the message's text.
void prefixMessage(Message& message, const char* prefix);

void setStartValues(ModelValues& values);

// What a set may change in the mode the instance is in.
enum class Changeable {
    startValues,       // before the end of initialization: any parameter or input, checked at its end
    tunablesAndInputs, // parameters (checked at once) and inputs
    inputsOnly,        // continuous time: parameters wait for an event
};

// Sets one variable, or refuses (and leaves everything as it was).
bool setReal(ModelValues& values, unsigned reference, double value, Changeable changeable, Message& message);

// Where V comes from when it is read.
enum class VoltageReading { computed, held };
bool getReal(const ModelValues& values, unsigned reference, VoltageReading reading, double& value,
             Message& message);

// Refuses parameters that leave no V finite (a zero divisor, a value that
// is not finite), naming each with its value.
bool parametersUsable(const ModelValues& values, Message& message);
// V of the current parameters and inputs; refused when it is not finite.
bool computeVoltage(const ModelValues& values, double& voltage, Message& message);

// sensitivity[j] = sum over k of dV/d(known k) * seed[k], for unknowns that
// are V and knowns that are inputs.
bool directionalDerivative(const ModelValues& values, const unsigned* unknowns, size_t unknownCount,
                           const unsigned* knowns, size_t knownCount, const double* seed, double* sensitivity,
                           Message& message);

// The FMU state in bytes: a tag, then the values.
inline constexpr size_t serializedStateSize = 8 + sizeof(double) * (parameterCount + inputCount + 2);
void serializeState(const ModelValues& values, unsigned char* bytes);
bool deserializeState(const unsigned char* bytes, size_t size, ModelValues& values, Message& message);

// The variable's name, or null for an unknown reference.
const char* variableName(unsigned reference);

}  // namespace fmu

#endif
