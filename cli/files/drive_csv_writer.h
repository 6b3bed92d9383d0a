// Writer of the run's result: header t,z,z1,z2,z3,z4,z5,V and one row a
// sample, each number in its shortest round-trip form.
#pragma once

#include <cstring>
#include <string_view>

#include "files/buffered_output.h"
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

    // The row with the trajectory's numbers copied as they were spelt (each
    // reads back to exactly the sample's value) and V formatted.
    void writeRow(const TrajectorySample& sample, const std::array<std::string_view, 1 + trajectoryOrder>& text,
                  double voltage) {
        std::size_t length = 0;
        for (std::string_view field : text) length += field.size();
        constexpr std::size_t copyLimit = 4096;
        if (length > copyLimit) [[unlikely]] {
            writeRow(sample, voltage);
            return;
        }
        char* cursor = output_.reserve(length + text.size() + maxRowNumberChars + 1);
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
