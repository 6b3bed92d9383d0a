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
    char* cursor = csv_rows::putRowText(output_, batch, k, signalsRoom);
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
