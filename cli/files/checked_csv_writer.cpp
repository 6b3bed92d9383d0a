#include "files/checked_csv_writer.h"

#include "files/drive_csv_writer.h"
#include "number_text.h"

namespace drive {

void CheckedCsvWriter::writeHeader() {
    output_.write(withSignals_ ? "t,z,z1,z2,z3,z4,z5,V,x,I,omega,error\n" : driveCsvHeader);
    output_.endHeader();
}

namespace {

constexpr std::size_t signalsRoom = 4 * (csv_rows::numberRoom + 1) + 1;

// ",x,I,omega,error" and the row's end.
char* putSignals(char* cursor, const ModelSignals& values) {
    for (double value : values) {
        *cursor++ = ',';
        cursor = writeNumber(cursor, value);
    }
    *cursor++ = '\n';
    return cursor;
}

}  // namespace

void CheckedCsvWriter::writeRow(const SampleBatch& batch, std::size_t k, const ForwardState& state) {
    // One reservation for the whole row: the block's columns as a run
    // writes them, then the signals in place of its newline.
    char* cursor = csv_rows::putRowText(output_, batch, k, signalsRoom);
    if (withSignals_) {
        --cursor;
        cursor = putSignals(cursor, modelSignals(state, batch.inputs[k][0]));
    }
    output_.commit(cursor);
}

void CheckedCsvWriter::writeRowsWithSignals(std::string_view rows, std::span<const ModelSignals> signals) {
    std::size_t at = 0;
    for (const ModelSignals& values : signals) {
        const std::size_t end = rows.find('\n', at);
        output_.write(rows.substr(at, end - at));
        output_.commit(putSignals(output_.reserve(signalsRoom), values));
        at = end + 1;
    }
}

}  // namespace drive
