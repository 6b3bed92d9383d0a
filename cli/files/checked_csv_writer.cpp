#include "files/checked_csv_writer.h"

#include <cstring>

#include "number_text.h"

namespace drive {

void CheckedCsvWriter::writeHeader() {
    output_.write(withSignals_ ? "t,z,z1,z2,z3,z4,z5,V,x,I,omega,error\n" : "t,z,z1,z2,z3,z4,z5,V\n");
}

void CheckedCsvWriter::writeRow(const TrajectorySample& sample,
                                const std::array<std::string_view, 1 + trajectoryOrder>* text, double voltage,
                                const ForwardState& state) {
    if (text) {
        for (std::string_view field : *text) {
            output_.write(field);
            output_.write(",");
        }
    } else {
        char* cursor = output_.reserve((1 + trajectoryOrder) * (maxNumberChars + 1));
        cursor = writeNumber(cursor, sample.t);
        for (double value : sample.z) {
            *cursor++ = ',';
            cursor = writeNumber(cursor, value);
        }
        *cursor++ = ',';
        output_.commit(cursor);
    }
    const double signals[] = {state[stateX], state[stateI], state[stateOmega], state[stateX] - sample.z[0]};
    char* cursor = output_.reserve((1 + std::size(signals)) * (maxNumberChars + 1) + 1);
    cursor = writeNumber(cursor, voltage);
    if (withSignals_) {
        for (double value : signals) {
            *cursor++ = ',';
            cursor = writeNumber(cursor, value);
        }
    }
    *cursor++ = '\n';
    output_.commit(cursor);
}

}  // namespace drive
