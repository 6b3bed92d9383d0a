// Host methods that only note that they were called and with what, to be
// put in the record's method slots and port-method entries.
#pragma once

#include <cstdint>
#include <vector>

#include "block_oracle.h"
#include "sfunction_record.h"

namespace fuzz {

struct RecordedCall {
    MethodSlot slot = MethodSlot::none;
    SFunctionRecord* record = nullptr;
    int32_t port = 0;
    int32_t value = 0;
    void* dims = nullptr;
    double sampleTime = 0.0;
    double offsetTime = 0.0;
};

inline std::vector<RecordedCall>& recordedCalls() {
    static std::vector<RecordedCall> calls;
    return calls;
}

template <MethodSlot Slot>
void plainRecorder(SFunctionRecord* record) {
    recordedCalls().push_back({Slot, record});
}

template <MethodSlot Slot>
void portRecorder(SFunctionRecord* record, int32_t port) {
    recordedCalls().push_back({Slot, record, port});
}

template <MethodSlot Slot>
void portIntRecorder(SFunctionRecord* record, int32_t port, int32_t value) {
    recordedCalls().push_back({Slot, record, port, value});
}

template <MethodSlot Slot>
void dimsRecorder(SFunctionRecord* record, int32_t port, void* dims) {
    recordedCalls().push_back({Slot, record, port, 0, dims});
}

template <MethodSlot Slot>
void sampleTimeRecorder(SFunctionRecord* record, int32_t port, double sampleTime, double offsetTime) {
    recordedCalls().push_back({Slot, record, port, 0, nullptr, sampleTime, offsetTime});
}

// A dimension method kept in a width slot, as the host stores it.
template <MethodSlot Slot>
SFunctionPortIntMethod dimsRecorderInWidthSlot() {
    using Generic = void (*)();
    return reinterpret_cast<SFunctionPortIntMethod>(reinterpret_cast<Generic>(&dimsRecorder<Slot>));
}

}  // namespace fuzz
