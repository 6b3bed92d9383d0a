// One block instance of the lean host: the record and everything it points
// to, filled by hand as a host fills it, with the benchmark's parameters and
// inputs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bench_values.h"
#include "lean_array_services.h"
#include "sfunction_record.h"

namespace lean {

// A one-by-one matrix whose element pointer aims at its own value, so assigning value changes what
// mxGetPr and mxGetScalar return; the method-call loop switches its flag from 106 to 104 this way.
struct Scalar {
    double value;
    mxArray array{1, 1, &value};
    explicit Scalar(double v) : value(v) {}
    // A copied array member would still point at the source's value.
    Scalar(const Scalar&) = delete;
    Scalar& operator=(const Scalar&) = delete;
};

// The record points into this object's own members, so the instance must stay in place and outlive
// every call that uses the record.
struct Instance {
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

    // The record passes back the instance as arg. The count is stored and the ports attached even
    // when the result is 0, which is returned for any count but six.
    static int32_t registerInputs(void* arg, int32_t count) {
        auto* self = static_cast<Instance*>(arg);
        slot(&self->record, SizesSlot::inputPortCount) = count;
        self->record.inputPorts = self->inputPorts.data();
        return count == 6;
    }
    static int32_t registerOutputs(void* arg, int32_t count) {
        auto* self = static_cast<Instance*>(arg);
        slot(&self->record, SizesSlot::outputPortCount) = count;
        self->record.outputPorts = &self->outputPort;
        return count == 1;
    }

    Instance() {
        for (size_t k = 0; k < parameters.size(); ++k) {
            parameters[k] = new Scalar(bench::parameters[k]);
            parameterHandles[k] = &parameters[k]->array;
        }
        for (size_t k = 0; k < inputValues.size(); ++k) {
            inputValues[k] = bench::inputs[k];
            inputPointers[k] = &inputValues[k];
            // Two steps lead to a value: signalPtrs[0] gives inputPointers[k], which points at
            // inputValues[k].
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
        // The floor reads only the first eleven of these.
        record.dialogParamCount = 12;
        record.dialogParams = parameterHandles.data();
        record.stateDerivatives = &stateDerivative;
        record.portMethods = &portMethods;
        record.realWork = &realWork;
        record.hostInfo = &hostInfo;
        record.sampleTimes = &sampleTime;
        record.offsetTimes = &offsetTime;
    }
    ~Instance() {
        for (Scalar* p : parameters) delete p;
    }
    // A copy's record would point into the original, and both destructors would delete the same
    // Scalars.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // What the sizes call would have registered, for the floors, which make
    // no sizes call.
    void registerPorts() {
        // Attaches the same storage as the two callbacks but writes no port counts, which the
        // floor loop does not read.
        record.inputPorts = inputPorts.data();
        record.outputPorts = &outputPort;
    }
};

}  // namespace lean
