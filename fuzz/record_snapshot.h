// The bytes of a host record and of everything it points to that the block
// may reach in a method call, so that a call's changes can be compared
// with the changes its flag allows.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "sfunction_record.h"

namespace fuzz {

// RecordSnapshot::of copies this many input port records and follows the first signal pointer of
// each, so the record given to it needs at least six ports.
inline constexpr int inputPortCount = 6;

// A copy detached from the live record: the setters edit the copied bytes alone. A snapshot taken
// before a call can thus be turned into the state the call should leave, then compared with one
// taken afterwards.
struct RecordSnapshot {
    std::array<unsigned char, sizeof(SFunctionRecord)> record{};
    std::array<unsigned char, sizeof(HostInfo)> hostInfo{};
    std::array<unsigned char, sizeof(PortMethods)> portMethods{};
    std::array<unsigned char, inputPortCount * sizeof(InputPortRecord)> inputPorts{};
    std::array<unsigned char, sizeof(OutputPortRecord)> outputPort{};
    std::array<uint64_t, inputPortCount> inputValues{};
    uint64_t output = 0;
    uint64_t realWork = 0;
    uint64_t stateDerivative = 0;
    uint64_t sampleTime = 0;
    uint64_t offsetTime = 0;

    // Follows hostInfo, portMethods, the port arrays and the first element of each value array
    // without null tests, so the record must be fully set up first.
    static RecordSnapshot of(const SFunctionRecord& r) {
        RecordSnapshot s;
        std::memcpy(s.record.data(), &r, sizeof r);
        std::memcpy(s.hostInfo.data(), r.hostInfo, sizeof *r.hostInfo);
        std::memcpy(s.portMethods.data(), r.portMethods, sizeof *r.portMethods);
        std::memcpy(s.inputPorts.data(), r.inputPorts, s.inputPorts.size());
        std::memcpy(s.outputPort.data(), r.outputPorts, s.outputPort.size());
        // The record bytes hold pointers, so a signal changed in place would not show in them. The
        // doubles are kept as bits, so that a NaN equals itself and 0.0 differs from -0.0.
        for (int port = 0; port < inputPortCount; ++port) {
            s.inputValues[port] = std::bit_cast<uint64_t>(*r.inputPorts[port].signalPtrs[0]);
        }
        s.output = std::bit_cast<uint64_t>(r.outputPorts[0].signal[0]);
        s.realWork = std::bit_cast<uint64_t>(r.realWork[0]);
        s.stateDerivative = std::bit_cast<uint64_t>(r.stateDerivatives[0]);
        s.sampleTime = std::bit_cast<uint64_t>(r.sampleTimes[0]);
        s.offsetTime = std::bit_cast<uint64_t>(r.offsetTimes[0]);
        return s;
    }

    // Stores the pointer, not the characters: equal text at another address still counts as a
    // difference.
    void setErrorStatus(const char* text) {
        std::memcpy(record.data() + offsetof(SFunctionRecord, errorStatus), &text, sizeof text);
    }
    // Copied out with memcpy because the array holds plain bytes, in which no HostInfo object
    // lives.
    uint32_t statusFlags() const {
        uint32_t flags;
        std::memcpy(&flags, hostInfo.data() + offsetof(HostInfo, statusFlags), sizeof flags);
        return flags;
    }
    void setStatusFlags(uint32_t flags) {
        std::memcpy(hostInfo.data() + offsetof(HostInfo, statusFlags), &flags, sizeof flags);
    }

    // The first part that differs, or an empty string.
    std::string firstDifference(const RecordSnapshot& other) const {
        // Compared byte by byte so that the result gives an offset to match against a field;
        // padding counts too. The record goes first, so a replaced pointer is reported before a
        // change in what it points to.
        for (size_t i = 0; i < record.size(); ++i) {
            if (record[i] != other.record[i]) return "record byte " + std::to_string(i);
        }
        if (hostInfo != other.hostInfo) return "host info";
        if (portMethods != other.portMethods) return "port methods";
        if (inputPorts != other.inputPorts) return "input port records";
        if (outputPort != other.outputPort) return "output port record";
        if (inputValues != other.inputValues) return "input values";
        if (output != other.output) return "output value";
        if (realWork != other.realWork) return "real work";
        if (stateDerivative != other.stateDerivative) return "state derivative";
        if (sampleTime != other.sampleTime) return "sample time";
        if (offsetTime != other.offsetTime) return "offset time";
        return {};
    }
};

}  // namespace fuzz
