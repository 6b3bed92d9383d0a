// The run's result as CSV: header t,z,z1,z2,z3,z4,z5,V and one row a
// sample, each number in its shortest round-trip form, or, where the
// trajectory's own spelling reads back to exactly its value, in that
// spelling. Rows are put into any buffer that hands out room for them:
// BufferedOutput on the way to a file, RowBuffer for a chunk that waits for
// its turn.
#pragma once

#include <cstring>
#include <string_view>

#include "files/buffered_output.h"
#include "files/row_buffer.h"
#include "files/sample_batch.h"
#include "number_text.h"

namespace drive {

inline constexpr std::string_view driveCsvHeader = "t,z,z1,z2,z3,z4,z5,V\n";

namespace csv_rows {

inline constexpr std::size_t numberRoom = maxNumberChars;
inline constexpr std::size_t formattedRowRoom = (2 + trajectoryOrder) * (numberRoom + 1);
// Longer spellings (runs of digits beyond any precision) are formatted anew.
inline constexpr std::size_t copyLimit = 4096;

inline char* putFormatted(char* cursor, double t, const std::array<double, trajectoryOrder>& z, double voltage) {
    cursor = writeNumber(cursor, t);
    for (double value : z) {
        *cursor++ = ',';
        cursor = writeNumber(cursor, value);
    }
    *cursor++ = ',';
    cursor = writeNumber(cursor, voltage);
    *cursor++ = '\n';
    return cursor;
}

inline std::size_t textLength(const SampleText& text) {
    std::size_t length = 0;
    for (std::string_view field : text) length += field.size();
    return length;
}

// The numbers as spelt, separated by commas, then V.
inline char* putCopied(char* cursor, const SampleText& text, std::size_t length, double voltage) {
    // Numbers separated by bare commas are one run of text (the usual
    // case): a single copy.
    bool contiguous = true;
    for (std::size_t index = 0; index + 1 < text.size(); ++index) {
        contiguous = contiguous && text[index].data() + text[index].size() + 1 == text[index + 1].data();
    }
    if (contiguous) {
        const std::size_t run = length + text.size() - 1;
        std::memcpy(cursor, text.front().data(), run);
        cursor += run;
        *cursor++ = ',';
    } else {
        for (std::string_view field : text) {
            std::memcpy(cursor, field.data(), field.size());
            cursor += field.size();
            *cursor++ = ',';
        }
    }
    cursor = writeNumber(cursor, voltage);
    *cursor++ = '\n';
    return cursor;
}

// Row k of the batch with its voltage, put into room reserved from any
// output with reserve and commit, with `extraRoom` bytes more after the row
// for a caller that writes on; returns the row's end, uncommitted.
template <class Output>
char* putRowText(Output& output, const SampleBatch& batch, std::size_t k, std::size_t extraRoom = 0) {
    const std::string_view run = batch.textRuns[k];
    if (!run.empty() && run.size() <= copyLimit) [[likely]] {
        char* cursor = output.reserve(run.size() + 1 + numberRoom + 1 + extraRoom);
        std::memcpy(cursor, run.data(), run.size());
        cursor += run.size();
        *cursor++ = ',';
        cursor = writeNumber(cursor, batch.voltages[k]);
        *cursor++ = '\n';
        return cursor;
    }
    if (batch.hasText(k)) {
        const std::size_t length = textLength(batch.texts[k]);
        if (length <= copyLimit) [[likely]] {
            char* cursor = output.reserve(length + batch.texts[k].size() + numberRoom + 1 + extraRoom);
            return putCopied(cursor, batch.texts[k], length, batch.voltages[k]);
        }
    }
    char* cursor = output.reserve(formattedRowRoom + extraRoom);
    return putFormatted(cursor, batch.times[k], batch.inputs[k], batch.voltages[k]);
}

// Row k of the batch with its voltage, committed.
template <class Output>
void putRow(Output& output, const SampleBatch& batch, std::size_t k) {
    output.commit(putRowText(output, batch, k));
}

// The first `count` rows of the batch.
template <class Output>
void putRows(Output& output, const SampleBatch& batch, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) putRow(output, batch, k);
}

}  // namespace csv_rows

class DriveCsvWriter {
public:
    explicit DriveCsvWriter(BufferedOutput& output) : output_(output) {}

    void writeHeader() {
        output_.write(driveCsvHeader);
        output_.endHeader();
    }
    // The first `count` rows of the batch, with their voltages.
    void writeRows(const SampleBatch& batch, std::size_t count) { csv_rows::putRows(output_, batch, count); }
    // Rows made elsewhere (a chunk's), as they are.
    void writeText(std::string_view rows) { output_.write(rows); }

private:
    BufferedOutput& output_;
};

}  // namespace drive
