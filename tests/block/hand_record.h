// A host record filled by hand, as the block sees it in a simulation: twelve
// parameter arrays, six inputs, one output and the real vectors, with every
// method slot empty until a test fills one.
#pragma once

#include <array>
#include <vector>

#include "mex_arrays.h"
#include "sfunction_record.h"

// The record points into this same object: its ports, parameters, work vector and host info are
// the members below. A test can therefore set or read a plain member and the block sees the same
// storage.
struct HandRecord {
    // The first eleven are the drive's parameters; the twelfth is the initial value of the state.
    static constexpr std::array<double, 12> exampleParameters{2, 0.5, 0.25, 0.125, 1, 3,
                                                              0.5, 4, 2, 8, 0.5, 0};

    explicit HandRecord(const std::array<double, 12>& values = exampleParameters) {
        for (double value : values) {
            // The owner keeps each array alive while params holds the bare pointer that the record
            // needs.
            owned.push_back(platform::makeDoubleScalar(value));
            params.push_back(owned.back().get());
        }
        for (int port = 0; port < 6; ++port) {
            inputPointers[port] = &inputValues[port];
            inputs[port].signalPtrs = &inputPointers[port];
        }
        outputs[0].signal = &outputValue;
        // With all bits set, a bit that the block clears stands out.
        hostInfo.statusFlags = 0xffffffffu;
        record.modelName = "Pelmarostivkane";
        record.path = "model/Pelmarostivkane";
        // The record is its own root, so errors land here unless a test points it elsewhere.
        record.root = &record;
        record.inputPorts = inputs.data();
        record.outputPorts = outputs.data();
        record.dialogParamCount = static_cast<int32_t>(params.size());
        // Taken after the loop, since a growing vector may move its storage; params must not be
        // resized later.
        record.dialogParams = params.data();
        record.stateDerivatives = &stateDerivative;
        record.portMethods = &portMethods;
        record.realWork = &realWork;
        record.hostInfo = &hostInfo;
        record.sampleTimes = &sampleTime;
        record.offsetTimes = &offsetTime;
    }
    // A copy's record would still point at the members of the original.
    HandRecord(const HandRecord&) = delete;
    HandRecord& operator=(const HandRecord&) = delete;

    void setInputs(const std::array<double, 6>& values) {
        for (int port = 0; port < 6; ++port) inputValues[port] = values[port];
    }

    std::vector<platform::ArrayPtr> owned;
    std::vector<const mxArray*> params;
    std::array<double, 6> inputValues{};
    std::array<const double*, 6> inputPointers{};
    std::array<InputPortRecord, 6> inputs{};
    std::array<OutputPortRecord, 1> outputs{};
    double outputValue = 0.0;
    // Starts at a value other than the 0 the block writes, so the write can be seen; the -1 of the
    // two times below serves the same end.
    double stateDerivative = 1.0;
    double realWork = 0.0;
    double sampleTime = -1.0;
    double offsetTime = -1.0;
    HostInfo hostInfo{};
    PortMethods portMethods{};
    SFunctionRecord record{};
};
