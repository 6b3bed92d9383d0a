/*
 * Hands out a caller's table in batches, and reads a CSV table into plain vectors. Rows are
 * checked as they are copied into a batch, and a bad row ends its batch early so that the rows
 * before it are still processed. The words for that row are kept in the source and thrown by the
 * next call, so a caller must keep asking until it gets false or an exception. Row numbers in
 * messages count from 0.
 */
#include "table_batches.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "checked_samples.h"
#include "files/trajectory_csv_reader.h"
#include "number_text.h"
#include "user_error.h"

namespace pybinding {
namespace {

// The words for a row's input that is inf or nan.
std::string nonFiniteInput(std::size_t row, std::size_t column, double value) {
    return "z: row " + std::to_string(row) + ", " + inputNames[column] + " is " + drive::numberText(value) +
           ": every input must be finite";
}

}  // namespace

// Inputs are copied up to the first one that is not finite, so after a fault the row in inputs is
// partly overwritten.
std::string tableRowInto(const SampleColumns& rows, std::size_t row, std::array<double, drive::trajectoryOrder>& inputs) {
    for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) {
        const double value = rows.at(row, c);
        if (!std::isfinite(value)) return nonFiniteInput(row, c, value);
        inputs[c] = value;
    }
    return {};
}

// Copies the column pointers but not the values, so the caller's arrays must outlive this object.
TableBatches::TableBatches(const double* times, const SampleColumns& rows) : times_(times), rows_(rows) {
    requireIncreasingTimes(times, rows.rows);
}

// With a nan in row 3 and room for more rows, the first call hands out rows 0 to 2 and returns
// true, and the second throws.
bool TableBatches::nextBatch(drive::SampleBatch& batch) {
    // Set first, so that a call that throws or returns false leaves an empty batch.
    batch.size = 0;
    if (!pendingFault_.empty()) throw drive::UserError(pendingFault_);
    if (next_ == rows_.rows) return false;
    const std::size_t size = std::min(drive::SampleBatch::capacity, rows_.rows - next_);
    for (std::size_t k = 0; k < size; ++k) {
        const std::size_t row = next_ + k;
        batch.times[k] = times_[row];
        // These rows have no line or text in a file, and a reused batch could still hold those of
        // an earlier use.
        batch.lines[k] = 0;
        batch.texts[k][0] = {};
        batch.textRuns[k] = {};
        if (std::string fault = tableRowInto(rows_, row, batch.inputs[k]); !fault.empty()) {
            // The rows before it go through the block first, as a CSV
            // file's do: a failure among them comes first.
            if (k == 0) throw drive::UserError(fault);
            pendingFault_ = std::move(fault);
            // Moves past the good rows, which sampleOrigin needs to number them.
            next_ += k;
            batch.size = k;
            return true;
        }
    }
    batch.size = size;
    next_ += batch.size;
    return true;
}

std::string TableBatches::sampleOrigin(const drive::SampleBatch& batch, std::size_t k) const {
    // next_ already stands behind the batch, so this is right for the latest batch handed out.
    // After a first batch of 3 rows, k = 1 gives 3 - 3 + 1, row 1.
    return "row " + std::to_string(next_ - batch.size + k);
}

TableValues readTable(const std::string& path) {
    drive::TrajectoryCsvReader reader(path);
    TableValues table;
    const auto batch = std::make_unique<drive::SampleBatch>();
    while (reader.nextBatch(*batch)) {
        for (std::size_t k = 0; k < batch->size; ++k) {
            table.times.push_back(batch->times[k]);
            // The rows are flattened: input c of row r ends up at rows[6 * r + c], so z of row 2
            // is at 12.
            table.rows.insert(table.rows.end(), batch->inputs[k].begin(), batch->inputs[k].end());
        }
    }
    if (table.times.empty()) throw drive::UserError(path + ": no samples after the header");
    return table;
}

}  // namespace pybinding
