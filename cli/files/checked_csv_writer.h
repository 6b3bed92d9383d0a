// The run's CSV when the forward model checks it: t,z,z1,z2,z3,z4,z5,V and,
// with the signals, the model's x,I,omega,error (x - z) at each sample. The
// block's columns are those of drive_csv_writer.h, spellings copied alike.
#pragma once

#include "files/buffered_output.h"
#include "files/sample_batch.h"
#include "forward_model.h"

namespace drive {

class CheckedCsvWriter {
public:
    CheckedCsvWriter(BufferedOutput& output, bool withSignals) : output_(output), withSignals_(withSignals) {}

    void writeHeader();
    // Row k of the batch, with the model's state at that sample (read only
    // with the signals).
    void writeRow(const SampleBatch& batch, std::size_t k, const ForwardState& state);

private:
    BufferedOutput& output_;
    bool withSignals_;
};

}  // namespace drive
