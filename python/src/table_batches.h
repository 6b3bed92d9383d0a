// A table of samples from Python (its times and its rows of z ... z5) as a
// source of batches, so that it goes through the block as drive-voltage
// drives a CSV table; and a CSV table read as drive-voltage reads --input.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "files/sample_batch.h"
#include "sample_columns.h"

namespace pybinding {

class TableBatches final : public drive::SampleBatchSource {
public:
    // Throws drive::UserError for times that are not finite or do not
    // increase; the rows are checked for inf and nan as they are handed out,
    // a batch ending before the first such row and the next call throwing.
    TableBatches(const double* times, const SampleColumns& rows);
    bool nextBatch(drive::SampleBatch& batch) override;
    std::string sampleOrigin(const drive::SampleBatch& batch, std::size_t k) const override;

private:
    const double* times_;
    SampleColumns rows_;
    std::size_t next_ = 0;
    std::string pendingFault_;  // of the row after the last batch
};

// A table's row into `inputs`: empty, or the words for its first input that
// is inf or nan (the inputs after it left as they were).
std::string tableRowInto(const SampleColumns& rows, std::size_t row, std::array<double, drive::trajectoryOrder>& inputs);

struct TableValues {
    std::vector<double> times;
    std::vector<double> rows;  // six values a row
};

// Throws drive::UserError as drive-voltage's reading of --input does.
TableValues readTable(const std::string& path);

}  // namespace pybinding
