#include "files/checked_csv_writer.h"

#include "files/drive_csv_writer.h"
#include "number_text.h"

namespace drive {

void CheckedCsvWriter::writeHeader() {
    output_.write(withSignals_ ? "t,z,z1,z2,z3,z4,z5,V,x,I,omega,error\n" : driveCsvHeader);
}

void CheckedCsvWriter::writeRow(const SampleBatch& batch, std::size_t k, const ForwardState& state) {
    constexpr std::size_t signalsRoom = 4 * (csv_rows::numberRoom + 1);
    // One reservation for the whole row: the block's columns as a run
    // writes them, then the signals in place of its newline.
    char* cursor = nullptr;
    const std::size_t length = batch.hasText(k) ? csv_rows::textLength(batch.texts[k]) : 0;
    if (batch.hasText(k) && length <= csv_rows::copyLimit) {
        cursor = output_.reserve(length + batch.texts[k].size() + csv_rows::numberRoom + 1 + signalsRoom);
        cursor = csv_rows::putCopied(cursor, batch.texts[k], length, batch.voltages[k]);
    } else {
        cursor = output_.reserve(csv_rows::formattedRowRoom + signalsRoom);
        cursor = csv_rows::putFormatted(cursor, batch.times[k], batch.inputs[k], batch.voltages[k]);
    }
    if (withSignals_) {
        const double signals[] = {state[stateX], state[stateI], state[stateOmega],
                                  state[stateX] - batch.inputs[k][0]};
        --cursor;
        for (double value : signals) {
            *cursor++ = ',';
            cursor = writeNumber(cursor, value);
        }
        *cursor++ = '\n';
    }
    output_.commit(cursor);
}

}  // namespace drive
