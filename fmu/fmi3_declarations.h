/* The C interface of an FMI 3.0 binary: its types and the signatures of the
   functions it exports, as the published standard defines them. The FMU
   defines these functions; an importer looks them up by name. */
#ifndef PELMAROSTIVKANE_FMU_FMI3_DECLARATIONS_H
#define PELMAROSTIVKANE_FMU_FMI3_DECLARATIONS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* dllexport puts the function into the DLL's export table, which is where a lookup by name at run
   time finds it. */
#define FMI3_EXPORT __declspec(dllexport)
#else
/* Default visibility keeps the function in the dynamic symbol table even when the rest of the
   binary is built with hidden symbols. */
#define FMI3_EXPORT __attribute__((visibility("default")))
#endif

/* An opaque handle: the importer only stores it and passes it back. The implementation casts it to
   its own Instance type, so nothing but a pointer from one of the instantiate functions may be
   passed. */
typedef void* fmi3Instance;
/* The importer's own pointer, given at instantiation and handed back as the first argument of the
   log, clock and intermediate update callbacks, so that one callback can serve several instances. */
typedef void* fmi3InstanceEnvironment;
/* Handle of a saved state. Null has a meaning for fmi3GetFMUState: it asks for a new state instead
   of overwriting an existing one. */
typedef void* fmi3FMUState;
/* Variables are addressed by the numbers that the model description gives them, not by name, so a
   renumbering there has to go together with one in the code. */
typedef uint32_t fmi3ValueReference;

/* C does not promise the widths of float and double; the interface relies on the 32-bit and 64-bit
   IEEE formats that the usual platforms have. */
typedef float fmi3Float32;
typedef double fmi3Float64;
/* Exact-width types, because importer and FMU may come from different compilers and still have to
   agree on the layout of arrays. */
typedef int8_t fmi3Int8;
typedef uint8_t fmi3UInt8;
typedef int16_t fmi3Int16;
typedef uint16_t fmi3UInt16;
typedef int32_t fmi3Int32;
typedef uint32_t fmi3UInt32;
typedef int64_t fmi3Int64;
typedef uint64_t fmi3UInt64;
/* C's bool, whereas FMI 2 used int. Arrays of the two have different element sizes, so a cast
   between them reads wrong elements. */
typedef bool fmi3Boolean;
typedef char fmi3Char;
/* Ends with a zero character, so no length goes with it, unlike fmi3Binary. */
typedef const fmi3Char* fmi3String;
typedef uint8_t fmi3Byte;
/* Has no terminator and may contain zero bytes, which is why the binary getter and setter carry a
   separate array of sizes. */
typedef const fmi3Byte* fmi3Binary;
typedef bool fmi3Clock;

#define fmi3True true
#define fmi3False false

/* Runs from 0 to 4 in rising severity. The numbers are part of the binary interface, so entries
   may be neither reordered nor inserted. */
typedef enum { fmi3OK, fmi3Warning, fmi3Discard, fmi3Error, fmi3Fatal } fmi3Status;

/* Says how an unknown depends on a known, which tells an importer how long a partial derivative it
   has computed can be reused. */
typedef enum {
    fmi3Independent,
    fmi3Constant,
    fmi3Fixed,
    /* The factor stays the same between events and can change when a tunable parameter does. */
    fmi3Tunable,
    fmi3Discrete,
    /* The weakest statement: there is a dependency, but nothing is promised about its form. */
    fmi3Dependent
} fmi3DependencyKind;

/* Qualifies each entry of the interval arrays. With fmi3IntervalNotYetKnown the number beside it
   carries no information and must not be used. */
typedef enum { fmi3IntervalNotYetKnown, fmi3IntervalUnchanged, fmi3IntervalChanged } fmi3IntervalQualifier;

/* The strings are only lent for the length of the call; a callback that wants to keep them has to
   copy them. */
typedef void (*fmi3LogMessageCallback)(fmi3InstanceEnvironment instanceEnvironment, fmi3Status status,
                                       fmi3String category, fmi3String message);
typedef void (*fmi3ClockUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment);
/* The last two pointers are outputs that the importer fills in; the other arguments inform it.
   earlyReturnTime counts only if earlyReturnRequested is set to true. */
typedef void (*fmi3IntermediateUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment,
                                               fmi3Float64 intermediateUpdateTime,
                                               fmi3Boolean intermediateVariableSetRequested,
                                               fmi3Boolean intermediateVariableGetAllowed,
                                               fmi3Boolean intermediateStepFinished, fmi3Boolean canReturnEarly,
                                               fmi3Boolean* earlyReturnRequested, fmi3Float64* earlyReturnTime);
/* Locking and unlocking take no argument and come in pairs around a section that must not be
   preempted; a lock without its unlock would keep other partitions waiting. */
typedef void (*fmi3LockPreemptionCallback)(void);
typedef void (*fmi3UnlockPreemptionCallback)(void);

/* Common to every interface type */
FMI3_EXPORT const char* fmi3GetVersion(void);
/* nCategories is the length of categories; loggingOn applies to the categories listed. */
FMI3_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,
                                           const fmi3String categories[]);

/* The instantiate functions return no status. Null is the only sign of failure, and the reason can
   reach the importer only through logMessage. */
FMI3_EXPORT fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String instantiationToken,
                                                      fmi3String resourcePath, fmi3Boolean visible,
                                                      fmi3Boolean loggingOn,
                                                      fmi3InstanceEnvironment instanceEnvironment,
                                                      fmi3LogMessageCallback logMessage);
/* requiredIntermediateVariables and its count come before the environment here, so the argument
   order differs from the other two instantiate functions. */
FMI3_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, fmi3Boolean visible,
    fmi3Boolean loggingOn, fmi3Boolean eventModeUsed, fmi3Boolean earlyReturnAllowed,
    const fmi3ValueReference requiredIntermediateVariables[], size_t nRequiredIntermediateVariables,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3IntermediateUpdateCallback intermediateUpdate);
/* The only instantiate function that takes the clock and preemption callbacks. */
FMI3_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath, fmi3Boolean visible,
    fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3ClockUpdateCallback clockUpdate, fmi3LockPreemptionCallback lockPreemption,
    fmi3UnlockPreemptionCallback unlockPreemption);
/* Returns nothing, so a failure cannot be reported. The handle is invalid afterwards. */
FMI3_EXPORT void fmi3FreeInstance(fmi3Instance instance);

/* toleranceDefined and stopTimeDefined each guard the argument after them: if the flag is false,
   that number has no meaning and must not be read. */
FMI3_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean toleranceDefined,
                                                   fmi3Float64 tolerance, fmi3Float64 startTime,
                                                   fmi3Boolean stopTimeDefined, fmi3Float64 stopTime);
FMI3_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance instance);
FMI3_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance instance);
FMI3_EXPORT fmi3Status fmi3Terminate(fmi3Instance instance);
FMI3_EXPORT fmi3Status fmi3Reset(fmi3Instance instance);

/* The two counts differ once arrays are involved: reading one array of 3 elements and one scalar
   takes nValueReferences 2 and nValues 4. The ## joins the name, so FMI3_GETTER(Int8, fmi3Int8)
   declares fmi3GetInt8. */
#define FMI3_GETTER(Name, Type)                                                                             \
    FMI3_EXPORT fmi3Status fmi3Get##Name(fmi3Instance instance, const fmi3ValueReference valueReferences[], \
                                         size_t nValueReferences, Type values[], size_t nValues);
/* For fmi3String the const applies to the pointers in the array; the characters are const through
   the typedef already. */
#define FMI3_SETTER(Name, Type)                                                                             \
    FMI3_EXPORT fmi3Status fmi3Set##Name(fmi3Instance instance, const fmi3ValueReference valueReferences[], \
                                         size_t nValueReferences, const Type values[], size_t nValues);
/* Both declarations end in their own semicolon, so the uses below have none. */
#define FMI3_GETTER_AND_SETTER(Name, Type) FMI3_GETTER(Name, Type) FMI3_SETTER(Name, Type)
/* Twelve types give 24 functions. Binary and Clock are declared by hand since their signatures
   have a different shape. The macros are undefined afterwards to keep them out of the including
   code. */
FMI3_GETTER_AND_SETTER(Float32, fmi3Float32)
FMI3_GETTER_AND_SETTER(Float64, fmi3Float64)
FMI3_GETTER_AND_SETTER(Int8, fmi3Int8)
FMI3_GETTER_AND_SETTER(UInt8, fmi3UInt8)
FMI3_GETTER_AND_SETTER(Int16, fmi3Int16)
FMI3_GETTER_AND_SETTER(UInt16, fmi3UInt16)
FMI3_GETTER_AND_SETTER(Int32, fmi3Int32)
FMI3_GETTER_AND_SETTER(UInt32, fmi3UInt32)
FMI3_GETTER_AND_SETTER(Int64, fmi3Int64)
FMI3_GETTER_AND_SETTER(UInt64, fmi3UInt64)
FMI3_GETTER_AND_SETTER(Boolean, fmi3Boolean)
FMI3_GETTER_AND_SETTER(String, fmi3String)
#undef FMI3_GETTER_AND_SETTER
#undef FMI3_SETTER
#undef FMI3_GETTER

FMI3_EXPORT fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, size_t valueSizes[], fmi3Binary values[],
                                     size_t nValues);
/* valueSizes[i] is the length of values[i] in bytes. */
FMI3_EXPORT fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const size_t valueSizes[], const fmi3Binary values[],
                                     size_t nValues);
/* There is no nValues here or in fmi3SetClock: a clock variable is a scalar, so the number of
   references is also the number of values. */
FMI3_EXPORT fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, fmi3Clock values[]);
FMI3_EXPORT fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, const fmi3Clock values[]);

/* Has to be called first, as its result is the length of the four arrays that
   fmi3GetVariableDependencies fills. */
FMI3_EXPORT fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance,
                                                           fmi3ValueReference valueReference,
                                                           size_t* nDependencies);
/* The arrays run in parallel: entry k of each describes the same dependency. */
FMI3_EXPORT fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference dependent,
                                                   size_t elementIndicesOfDependent[],
                                                   fmi3ValueReference independents[],
                                                   size_t elementIndicesOfIndependents[],
                                                   fmi3DependencyKind dependencyKinds[], size_t nDependencies);

/* A pointer to the handle, because the handle is read as well as written. */
FMI3_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState);
/* Takes the handle by value: restoring leaves the saved state in place, so it can be restored
   again. */
FMI3_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState);
/* Takes the address of the handle so that the FMU can set it to null after freeing. */
FMI3_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState);
/* Gives the size of the buffer that the importer has to provide for fmi3SerializeFMUState. */
FMI3_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState, size_t* size);
FMI3_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                             fmi3Byte serializedState[], size_t size);
FMI3_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance instance, const fmi3Byte serializedState[],
                                               size_t size, fmi3FMUState* FMUState);

/* Multiplies the Jacobian by seed: seed goes with the knowns and sensitivity with the unknowns. */
FMI3_EXPORT fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                                    size_t nUnknowns, const fmi3ValueReference knowns[],
                                                    size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
                                                    fmi3Float64 sensitivity[], size_t nSensitivity);
/* Multiplies the transposed Jacobian, so the lengths swap: seed goes with the unknowns and
   sensitivity with the knowns. */
FMI3_EXPORT fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                                size_t nUnknowns, const fmi3ValueReference knowns[],
                                                size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
                                                fmi3Float64 sensitivity[], size_t nSensitivity);

/* The mode in which structural parameters, such as array sizes, may be changed. */
FMI3_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance);
FMI3_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance);

FMI3_EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                              size_t nValueReferences, fmi3Float64 intervals[],
                                              fmi3IntervalQualifier qualifiers[]);
/* The interval in seconds is counter divided by resolution: counter 1 with resolution 100 is 0.01
   s, which a binary floating-point number cannot hold exactly. */
FMI3_EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                               size_t nValueReferences, fmi3UInt64 counters[],
                                               fmi3UInt64 resolutions[], fmi3IntervalQualifier qualifiers[]);
FMI3_EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, fmi3Float64 shifts[]);
FMI3_EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, fmi3UInt64 counters[],
                                            fmi3UInt64 resolutions[]);
FMI3_EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                              size_t nValueReferences, const fmi3Float64 intervals[]);
FMI3_EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                               size_t nValueReferences, const fmi3UInt64 counters[],
                                               const fmi3UInt64 resolutions[]);
FMI3_EXPORT fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, const fmi3Float64 shifts[]);
FMI3_EXPORT fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, const fmi3UInt64 counters[],
                                            const fmi3UInt64 resolutions[]);
FMI3_EXPORT fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance);
/* Everything after instance is an output. An importer repeats the call while
   discreteStatesNeedUpdate comes back true, and reads nextEventTime only if nextEventTimeDefined
   is true. */
FMI3_EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean* discreteStatesNeedUpdate,
                                                fmi3Boolean* terminateSimulation,
                                                fmi3Boolean* nominalsOfContinuousStatesChanged,
                                                fmi3Boolean* valuesOfContinuousStatesChanged,
                                                fmi3Boolean* nextEventTimeDefined, fmi3Float64* nextEventTime);

/* Model Exchange */
FMI3_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance);
/* enterEventMode and terminateSimulation are requests to the importer; the call itself does not
   change the mode. */
FMI3_EXPORT fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance,
                                                   fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                                   fmi3Boolean* enterEventMode, fmi3Boolean* terminateSimulation);
FMI3_EXPORT fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64 time);
FMI3_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64 continuousStates[],
                                               size_t nContinuousStates);
FMI3_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64 derivatives[],
                                                         size_t nContinuousStates);
FMI3_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64 eventIndicators[],
                                              size_t nEventIndicators);
FMI3_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64 continuousStates[],
                                               size_t nContinuousStates);
FMI3_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64 nominals[],
                                                         size_t nContinuousStates);
/* The counts are asked for by call since array sizes, and with them these counts, can depend on
   structural parameters. */
FMI3_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, size_t* nEventIndicators);
FMI3_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, size_t* nContinuousStates);

/* Co-Simulation */
FMI3_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance instance);
/* orders has one entry for each value reference; order 1 asks for the first derivative with
   respect to time. */
FMI3_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                                                size_t nValueReferences, const fmi3Int32 orders[],
                                                fmi3Float64 values[], size_t nValues);
/* lastSuccessfulTime tells how far the step really came, which matters when earlyReturn is true. */
FMI3_EXPORT fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                                  fmi3Float64 communicationStepSize, fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                  fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation,
                                  fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime);

/* Scheduled Execution */
FMI3_EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference clockReference,
                                                  fmi3Float64 activationTime);

#ifdef __cplusplus
}
#endif

#endif
