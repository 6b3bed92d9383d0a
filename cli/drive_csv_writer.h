// Writer of the run's result: header t,z,z1,z2,z3,z4,z5,V and one row a
// sample, each number in its shortest round-trip form.
#pragma once

#include "buffered_output.h"
#include "trajectory_sample.h"

namespace drive {

class DriveCsvWriter {
public:
    explicit DriveCsvWriter(BufferedOutput& output) : output_(output) {}

    void writeHeader();
    void writeRow(const TrajectorySample& sample, double voltage) {
        constexpr std::size_t rowLimit = (2 + trajectoryOrder) * (maxRowNumberChars + 1);
        char* cursor = output_.reserve(rowLimit);
        cursor = put(cursor, sample.t);
        for (double value : sample.z) {
            *cursor++ = ',';
            cursor = put(cursor, value);
        }
        *cursor++ = ',';
        cursor = put(cursor, voltage);
        *cursor++ = '\n';
        output_.commit(cursor);
    }

private:
    static constexpr std::size_t maxRowNumberChars = 32;
    static char* put(char* out, double value) noexcept;

    BufferedOutput& output_;
};

}  // namespace drive
