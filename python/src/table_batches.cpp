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

TableBatches::TableBatches(const double* times, const SampleColumns& rows) : times_(times), rows_(rows) {
    requireIncreasingTimes(times, rows.rows);
}

bool TableBatches::nextBatch(drive::SampleBatch& batch) {
    if (next_ == rows_.rows) return false;
    batch.size = std::min(drive::SampleBatch::capacity, rows_.rows - next_);
    for (std::size_t k = 0; k < batch.size; ++k) {
        const std::size_t row = next_ + k;
        batch.times[k] = times_[row];
        batch.lines[k] = 0;
        batch.texts[k][0] = {};
        batch.textRuns[k] = {};
        for (std::size_t c = 0; c < drive::trajectoryOrder; ++c) {
            const double value = rows_.at(row, c);
            if (!std::isfinite(value)) {
                throw drive::UserError("z: row " + std::to_string(row) + ", " + inputNames[c] + " is " +
                                       drive::numberText(value) + ": every input must be finite");
            }
            batch.inputs[k][c] = value;
        }
    }
    next_ += batch.size;
    return true;
}

std::string TableBatches::sampleOrigin(const drive::SampleBatch& batch, std::size_t k) const {
    return "row " + std::to_string(next_ - batch.size + k);
}

TableValues readTable(const std::string& path) {
    drive::TrajectoryCsvReader reader(path);
    TableValues table;
    const auto batch = std::make_unique<drive::SampleBatch>();
    while (reader.nextBatch(*batch)) {
        for (std::size_t k = 0; k < batch->size; ++k) {
            table.times.push_back(batch->times[k]);
            table.rows.insert(table.rows.end(), batch->inputs[k].begin(), batch->inputs[k].end());
        }
    }
    if (table.times.empty()) throw drive::UserError(path + ": no samples after the header");
    return table;
}

}  // namespace pybinding
