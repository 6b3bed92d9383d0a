// The run's CSV when the forward model checks it: t,z,z1,z2,z3,z4,z5,V and,
// with the signals, the model's x,I,omega,error (x - z) at each sample. The
// block's columns are those of drive_csv_writer.h, spellings copied alike.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "files/buffered_output.h"
#include "files/drive_csv_writer.h"
#include "files/sample_batch.h"
#include "forward_model.h"

namespace drive {

// x, I, omega and the error x - z at a sample, as the signals' columns hold them.
using ModelSignals = std::array<double, 4>;
inline ModelSignals modelSignals(double x, double current, double omega, double z) {
    return {x, current, omega, x - z};
}
inline ModelSignals modelSignals(const ForwardState& state, double z) {
    return modelSignals(state[stateX], state[stateI], state[stateOmega], z);
}

class CheckedCsvWriter {
public:
    CheckedCsvWriter(BufferedOutput& output, bool withSignals) : output_(output), withSignals_(withSignals) {}

    void writeHeader();
    // Row k of the batch, with the model's state at that sample (read only
    // with the signals).
    void writeRow(const SampleBatch& batch, std::size_t k, const ForwardState& state);
    // The first `count` rows of the batch without the signals, as a run
    // writes them.
    void writeRows(const SampleBatch& batch, std::size_t count) { csv_rows::putRows(output_, batch, count); }
    bool withSignals() const { return withSignals_; }
    // Rows formatted beforehand, one a line, each with its sample's signals.
    void writeRowsWithSignals(std::string_view rows, std::span<const ModelSignals> signals);

private:
    BufferedOutput& output_;
    bool withSignals_;
};

}  // namespace drive
