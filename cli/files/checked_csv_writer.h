// The run's CSV when the forward model checks it: t,z,z1,z2,z3,z4,z5,V and,
// with the signals, the model's x,I,omega,error (x - z) at each sample. A
// table's numbers are copied as they were spelt when they read back to the
// same value; everything else is written in its shortest round-trip form.
#pragma once

#include <array>
#include <string_view>

#include "files/buffered_output.h"
#include "forward_model.h"
#include "trajectory_sample.h"

namespace drive {

class CheckedCsvWriter {
public:
    CheckedCsvWriter(BufferedOutput& output, bool withSignals) : output_(output), withSignals_(withSignals) {}

    void writeHeader();
    // `text` is the sample's own spelling, or null; `state` the model's
    // state at the sample (read only with the signals).
    void writeRow(const TrajectorySample& sample, const std::array<std::string_view, 1 + trajectoryOrder>* text,
                  double voltage, const ForwardState& state);

private:
    BufferedOutput& output_;
    bool withSignals_;
};

}  // namespace drive
