/*
 * Bounds the length of a number's text at compile time, and passes header and numbers to their
 * writers.
 */
#include "files/drive_csv_writer.h"

#include "number_text.h"

namespace drive {

static_assert(maxNumberChars <= 32, "a row reserves 32 characters a number");

void DriveCsvWriter::writeHeader() {
    output_.write("t,z,z1,z2,z3,z4,z5,V\n");
}

char* DriveCsvWriter::put(char* out, double value) noexcept {
    return writeNumber(out, value);
}

}  // namespace drive
