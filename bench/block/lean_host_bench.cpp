// A sample (a derivative call, then an output call) through the loaded MEX
// file as a lean host makes it: array services that are a field access
// each, the record filled by hand, mexFunction called with the arguments a
// host passes. Beside it the floor that any implementation must pay on the
// same host: the formula plus the thirteen array-service calls of the two
// method calls (two flag reads, eleven parameter reads), the input reads
// and the work, state and output writes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench_values.h"
#include "formula_timing.h"
#include "drive_formula.h"
#include "lean_array_services.h"
#include "sfunction_record.h"

namespace {

using MexFunction = void (*)(int, mxArray**, int, const mxArray**);

struct Scalar {
    double value;
    mxArray array{1, 1, &value};
    explicit Scalar(double v) : value(v) {}
    Scalar(const Scalar&) = delete;
    Scalar& operator=(const Scalar&) = delete;
};

// One block instance of the lean host: the record and everything it points to.
struct LeanInstance {
    std::array<Scalar*, 12> parameters{};
    std::array<const mxArray*, 12> parameterHandles{};
    std::array<double, 6> inputValues{};
    std::array<const double*, 6> inputPointers{};
    std::array<InputPortRecord, 6> inputPorts{};
    OutputPortRecord outputPort{};
    double output = 0, realWork = 0, stateDerivative = 0, sampleTime = 0, offsetTime = 0;
    HostInfo hostInfo{};
    PortMethods portMethods{};
    SFunctionRecord record{};

    static int32_t registerInputs(void* arg, int32_t count) {
        auto* self = static_cast<LeanInstance*>(arg);
        slot(&self->record, SizesSlot::inputPortCount) = count;
        self->record.inputPorts = self->inputPorts.data();
        return count == 6;
    }
    static int32_t registerOutputs(void* arg, int32_t count) {
        auto* self = static_cast<LeanInstance*>(arg);
        slot(&self->record, SizesSlot::outputPortCount) = count;
        self->record.outputPorts = &self->outputPort;
        return count == 1;
    }

    LeanInstance() {
        for (size_t k = 0; k < parameters.size(); ++k) {
            parameters[k] = new Scalar(bench::parameters[k]);
            parameterHandles[k] = &parameters[k]->array;
        }
        for (int k = 0; k < 6; ++k) {
            inputValues[k] = bench::inputs[k];
            inputPointers[k] = &inputValues[k];
            inputPorts[k].signalPtrs = &inputPointers[k];
        }
        outputPort.signal = &output;
        hostInfo.statusFlags = 0x1000u;
        record.modelName = "Pelmarostivkane";
        record.path = "bench/Pelmarostivkane";
        record.root = &record;
        record.registerInputPorts = registerInputs;
        record.registerInputPortsArg = this;
        record.registerOutputPorts = registerOutputs;
        record.registerOutputPortsArg = this;
        record.dialogParamCount = 12;
        record.dialogParams = parameterHandles.data();
        record.stateDerivatives = &stateDerivative;
        record.portMethods = &portMethods;
        record.realWork = &realWork;
        record.hostInfo = &hostInfo;
        record.sampleTimes = &sampleTime;
        record.offsetTimes = &offsetTime;
    }
    ~LeanInstance() {
        for (Scalar* p : parameters) delete p;
    }
    LeanInstance(const LeanInstance&) = delete;
    LeanInstance& operator=(const LeanInstance&) = delete;
};

MexFunction loadedEntry() {
    static const MexFunction entry = [] {
        void* module = dlopen(MEX_FILE_PATH, RTLD_NOW | RTLD_LOCAL);
        void* symbol = module != nullptr ? dlsym(module, "mexFunction") : nullptr;
        if (symbol == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", MEX_FILE_PATH, dlerror());
            std::abort();
        }
        return reinterpret_cast<MexFunction>(symbol);
    }();
    return entry;
}

// The host's sizes call through the signature, which places the methods.
void startInstance(LeanInstance& instance) {
    const auto address = reinterpret_cast<uintptr_t>(&instance.record);
    double signatureValues[3] = {static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(address))),
                                 static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(address >> 32))),
                                 8480229.0};
    mxArray signature{3, 1, signatureValues};
    mxArray empty{0, 0, nullptr};
    Scalar zero(0);
    const mxArray* prhs[4] = {&empty, &signature, &empty, &zero.array};
    mxArray* plhs[1] = {nullptr};
    loadedEntry()(1, plhs, 4, prhs);
    if (plhs[0] == nullptr || instance.record.errorStatus != nullptr || instance.record.mdlDerivatives == nullptr) {
        std::fprintf(stderr, "the sizes call failed\n");
        std::abort();
    }
}

BLOCK_BENCHMARK(bench::timeDriveFormula)->Name("LeanFormula");

// The two ways a caller reaches the services: a call of the function itself,
// as the host's own code makes it, and a call through a pointer read from
// memory, as a shared object such as the MEX file calls its imports.
struct DirectServices {
    static double* getPr(const mxArray* a) { return mxGetPr(a); }
    static double getScalar(const mxArray* a) { return mxGetScalar(a); }
};
double* (*volatile importedGetPr)(const mxArray*) = mxGetPr;
double (*volatile importedGetScalar)(const mxArray*) = mxGetScalar;
struct ImportedServices {
    static double* getPr(const mxArray* a) { return importedGetPr(a); }
    static double getScalar(const mxArray* a) { return importedGetScalar(a); }
};

template <class Services>
void LeanFloor(benchmark::State& state) {
    LeanInstance instance;
    Scalar derivativeFlag(106);
    Scalar outputFlag(104);
    SFunctionRecord& r = instance.record;
    r.inputPorts = instance.inputPorts.data();
    r.outputPorts = &instance.outputPort;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Services::getScalar(&derivativeFlag.array));
        const mxArray* const* h = r.dialogParams;
        const auto value = [&](int k) { return Services::getPr(h[k])[0]; };
        const DriveParameters p{value(0), value(1), value(2), value(3), value(4), value(5),
                                value(6), value(7), value(8), value(9), value(10)};
        const InputPortRecord* in = r.inputPorts;
        const double u[6] = {*in[0].signalPtrs[0], *in[1].signalPtrs[0], *in[2].signalPtrs[0],
                             *in[3].signalPtrs[0], *in[4].signalPtrs[0], *in[5].signalPtrs[0]};
        r.realWork[0] = driveVoltage(p, u);
        r.stateDerivatives[0] = 0.0;
        benchmark::DoNotOptimize(Services::getScalar(&outputFlag.array));
        r.outputPorts[0].signal[0] = r.realWork[0];
        benchmark::ClobberMemory();
    }
}
BLOCK_BENCHMARK(LeanFloor<DirectServices>)->Name("LeanFloor");
BLOCK_BENCHMARK(LeanFloor<ImportedServices>)->Name("LeanFloorThroughImports");

void LeanDerivativeAndOutputCall(benchmark::State& state) {
    LeanInstance instance;
    startInstance(instance);
    const MexFunction entry = loadedEntry();
    Scalar flag(0);
    mxArray empty{0, 0, nullptr};
    const mxArray* prhs[4] = {&empty, &empty, &empty, &flag.array};
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&instance.record)};
    for (auto _ : state) {
        flag.value = 106;
        entry(-1, plhs, 4, prhs);
        flag.value = 104;
        entry(-1, plhs, 4, prhs);
        benchmark::ClobberMemory();
    }
    if (instance.output != instance.realWork || instance.record.errorStatus != nullptr) {
        state.SkipWithError("the method calls did not show V");
    }
}
BLOCK_BENCHMARK(LeanDerivativeAndOutputCall);

}  // namespace
