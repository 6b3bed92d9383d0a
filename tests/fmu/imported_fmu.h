// The FMUs as a simulation tool imports them: the archive unpacked into a
// folder of its own, the model description read, the binary opened with
// dlopen and each FMI function taken by its name.
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fmi2_declarations.h"
#include "fmi3_declarations.h"
#include "model_description.h"

namespace fmu_test {

struct ImportedFmu {
    std::string archivePath;
    std::string folder;  // where the archive is unpacked
    ModelDescription description;
    void* library = nullptr;

    template <typename Function>
    Function function(const char* name) const {
        void* symbol = dlsym(library, name);
        if (symbol == nullptr) throw std::runtime_error(archivePath + ": the binary has no " + name);
        return reinterpret_cast<Function>(symbol);
    }
};

// Unpacked and loaded once per test process; version is 3 or 2.
const ImportedFmu& importedFmu(int version);

#define FMI3_FUNCTIONS(X)                                                                                       \
    X(fmi3GetVersion) X(fmi3SetDebugLogging) X(fmi3InstantiateModelExchange) X(fmi3InstantiateCoSimulation)   \
    X(fmi3InstantiateScheduledExecution) X(fmi3FreeInstance) X(fmi3EnterInitializationMode)                  \
    X(fmi3ExitInitializationMode) X(fmi3EnterEventMode) X(fmi3Terminate) X(fmi3Reset) X(fmi3GetFloat64)      \
    X(fmi3SetFloat64) X(fmi3GetInt32) X(fmi3SetBoolean) X(fmi3GetNumberOfVariableDependencies)                \
    X(fmi3GetVariableDependencies) X(fmi3GetFMUState) X(fmi3SetFMUState) X(fmi3FreeFMUState)                 \
    X(fmi3SerializedFMUStateSize) X(fmi3SerializeFMUState) X(fmi3DeserializeFMUState)                        \
    X(fmi3GetDirectionalDerivative) X(fmi3GetAdjointDerivative) X(fmi3EnterConfigurationMode)                \
    X(fmi3UpdateDiscreteStates) X(fmi3EnterContinuousTimeMode) X(fmi3CompletedIntegratorStep) X(fmi3SetTime) \
    X(fmi3SetContinuousStates) X(fmi3GetContinuousStateDerivatives) X(fmi3GetEventIndicators)               \
    X(fmi3GetContinuousStates) X(fmi3GetNumberOfContinuousStates) X(fmi3GetNumberOfEventIndicators)          \
    X(fmi3EnterStepMode) X(fmi3DoStep) X(fmi3GetClock)

#define FMI2_FUNCTIONS(X)                                                                                     \
    X(fmi2GetTypesPlatform) X(fmi2GetVersion) X(fmi2SetDebugLogging) X(fmi2Instantiate) X(fmi2FreeInstance) \
    X(fmi2SetupExperiment) X(fmi2EnterInitializationMode) X(fmi2ExitInitializationMode) X(fmi2Terminate)    \
    X(fmi2Reset) X(fmi2GetReal) X(fmi2SetReal) X(fmi2GetInteger) X(fmi2GetFMUstate) X(fmi2SetFMUstate)      \
    X(fmi2FreeFMUstate) X(fmi2SerializedFMUstateSize) X(fmi2SerializeFMUstate) X(fmi2DeSerializeFMUstate)   \
    X(fmi2GetDirectionalDerivative) X(fmi2EnterEventMode) X(fmi2NewDiscreteStates)                         \
    X(fmi2EnterContinuousTimeMode) X(fmi2CompletedIntegratorStep) X(fmi2SetTime) X(fmi2GetDerivatives)      \
    X(fmi2GetEventIndicators) X(fmi2GetContinuousStates) X(fmi2DoStep) X(fmi2CancelStep)                    \
    X(fmi2GetRealStatus) X(fmi2GetBooleanStatus) X(fmi2SetRealInputDerivatives)

#define FMU_TEST_MEMBER(name) decltype(&::name) name = nullptr;
struct Fmi3Api {
    FMI3_FUNCTIONS(FMU_TEST_MEMBER)
};
struct Fmi2Api {
    FMI2_FUNCTIONS(FMU_TEST_MEMBER)
};
#undef FMU_TEST_MEMBER

const Fmi3Api& fmi3Api();
const Fmi2Api& fmi2Api();

// What the FMU logged, collected by the importer's logger.
struct LogRecord {
    int status;
    std::string category;
    std::string message;
};

struct LogCapture {
    std::mutex mutex;
    std::vector<LogRecord> records;
    bool contains(const std::string& text) const;
    std::string all() const;
};

// Loggers that take a LogCapture as the instance environment.
void fmi3CaptureLogger(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                       fmi3String message);
void fmi2CaptureLogger(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                       fmi2String category, fmi2String message, ...);

// The callbacks of an FMI 2.0 importer that logs into capture and lends the C library's memory.
fmi2CallbackFunctions fmi2Callbacks(LogCapture& capture);

}  // namespace fmu_test
