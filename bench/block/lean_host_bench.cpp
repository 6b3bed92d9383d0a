// A sample (a derivative call, then an output call) through the loaded MEX
// file as a lean host makes it: array services that are a field access
// each, the record filled by hand, mexFunction called with the arguments a
// host passes. Beside it the floor (lean_floor.h), three times: in the
// host's executable calling its services directly and through pointers, and
// in a module loaded as the MEX file is loaded, which is the floor the
// sample is measured against: a call from a loaded module to the host costs
// more than one within the executable, and every implementation of the
// block is a loaded module.
//
// The same source builds two hosts: the services in the executable, and
// the services in a shared library, as a platform's own array library is.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench_values.h"
#include "formula_timing.h"
#include "lean_floor.h"
#include "lean_instance.h"

namespace {

using MexFunction = void (*)(int, mxArray**, int, const mxArray**);

void* loadModule(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::abort();
    }
    return module;
}

void* symbolOf(void* module, const char* name) {
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "no %s: %s\n", name, dlerror());
        std::abort();
    }
    return symbol;
}

MexFunction loadedEntry() {
    static const MexFunction entry =
        reinterpret_cast<MexFunction>(symbolOf(loadModule(MEX_FILE_PATH), "mexFunction"));
    return entry;
}

lean::FloorLoop loadedFloorLoop() {
    static const lean::FloorLoop loop =
        reinterpret_cast<lean::FloorLoop>(symbolOf(loadModule(FLOOR_MODULE_PATH), lean::floorLoopSymbol));
    return loop;
}

// The host's sizes call through the signature, which places the methods.
void startInstance(lean::Instance& instance) {
    const auto address = reinterpret_cast<uintptr_t>(&instance.record);
    double signatureValues[3] = {static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(address))),
                                 static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(address >> 32))),
                                 static_cast<double>(SFUNCTION_STRUCT_VERSION)};
    mxArray signature{3, 1, signatureValues};
    mxArray empty{0, 0, nullptr};
    lean::Scalar zero(0);
    const mxArray* prhs[4] = {&empty, &signature, &empty, &zero.array};
    mxArray* plhs[1] = {nullptr};
    loadedEntry()(1, plhs, 4, prhs);
    if (plhs[0] == nullptr || instance.record.errorStatus != nullptr || instance.record.mdlDerivatives == nullptr) {
        std::fprintf(stderr, "the sizes call failed\n");
        std::abort();
    }
}

BLOCK_BENCHMARK(bench::timeDriveFormula)->Name("LeanFormula");

// Through pointers read from memory on every call.
double* (*volatile pointerGetPr)(const mxArray*) = mxGetPr;
double (*volatile pointerGetScalar)(const mxArray*) = mxGetScalar;
struct PointerServices {
    static double* getPr(const mxArray* a) { return pointerGetPr(a); }
    static double getScalar(const mxArray* a) { return pointerGetScalar(a); }
};

template <class Services>
void LeanFloor(benchmark::State& state) {
    lean::Instance instance;
    instance.registerPorts();
    lean::Scalar derivativeFlag(106);
    lean::Scalar outputFlag(104);
    lean::runFloor<Services>(state, instance.record, &derivativeFlag.array, &outputFlag.array);
}
BLOCK_BENCHMARK(LeanFloor<lean::DirectServices>)->Name("LeanFloor");
BLOCK_BENCHMARK(LeanFloor<PointerServices>)->Name("LeanFloorThroughPointers");

void LeanFloorInLoadedModule(benchmark::State& state) {
    lean::Instance instance;
    instance.registerPorts();
    lean::Scalar derivativeFlag(106);
    lean::Scalar outputFlag(104);
    loadedFloorLoop()(state, instance.record, &derivativeFlag.array, &outputFlag.array);
}
BLOCK_BENCHMARK(LeanFloorInLoadedModule);

void LeanDerivativeAndOutputCall(benchmark::State& state) {
    lean::Instance instance;
    startInstance(instance);
    const MexFunction entry = loadedEntry();
    lean::Scalar flag(0);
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
