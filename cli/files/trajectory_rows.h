// The rows of a trajectory CSV below its header, parsed from text that holds
// whole lines (the last one may lack its terminator): the fields the header
// named, t,z,z1,z2,z3,z4,z5 in any order among others that are skipped
// unread, blanks allowed around each, blank lines and # comment lines
// skipped, time finite and strictly increasing, z..z5 finite unless
// non-finite values are allowed. The one parser of both the reader, which
// walks a file from the top, and the workers, which each walk one chunk of
// it and so count lines and compare times from the chunk's start.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/derivative_fit.h"
#include "files/sample_batch.h"

namespace drive {

// What is wrong with a line: its number, the column where the fault begins
// (from 1; 0 when the line as a whole is at fault) and the text.
struct RowFault {
    std::uint64_t line = 0;
    std::size_t column = 0;
    std::string message;
};

// "name:line:column: message", or "name:line: message" for a whole line.
std::string faultText(const std::string& name, const RowFault& fault);

// "time 0.1 does not increase (the previous sample is at 0.2)"
std::string timeOrderMessage(double time, double previous);

// The order of times, carried from one call of parseRows to the next. It
// also keeps where its first sample stood, so that a chunk's start can be
// held against the end of the chunk before it.
// The derivative columns' fit (derivative_fit.h) is carried along the same
// way: the first misfit, and the first and last rows' values.
struct TimeOrder {
    bool havePrevious = false;
    double previous = 0.0;
    double firstTime = 0.0;
    std::uint64_t firstLine = 0;
    std::size_t firstColumn = 0;
    std::array<double, trajectoryOrder> previousZ{};
    std::array<double, trajectoryOrder> firstZ{};
    // The row after the first, which tells whether a misfit that ends at
    // the first row is one wrong value there.
    bool haveSecond = false;
    double secondTime = 0.0;
    std::array<double, trajectoryOrder> secondZ{};
    DerivativeFit fit;
};

// Which trajectory column each field of a row holds, as the header named
// them: the seven columns in any order, and fields the trajectory does not use.
struct ColumnLayout {
    static constexpr int unused = -1;
    std::vector<int> columnOfField;  // 0 for t, 1 for z, ..., 6 for z5, or unused

    // Exactly t,z,z1,z2,z3,z4,z5: the layout of the quick path.
    bool isPlain() const;
};

// What every row is held to.
struct RowRules {
    bool allowNonFinite = false;
    const ColumnLayout* layout = nullptr;  // null: the plain seven columns
    // The command's option that would keep inf and nan, named where one is
    // refused; null where the command has none.
    const char* keepingOption = nullptr;
};

enum class RowsEnd { batchFull, textEnd, fault };

// Parses lines from cursor on, appending their samples to the batch, until
// the batch is full, the text ends at `last`, or a line is bad (then `fault`
// says why and where). `line` counts every line read, blank ones too; the
// bad line is counted. Texts in the batch point into the parsed text.
RowsEnd parseRows(const char*& cursor, const char* last, const RowRules& rules, std::uint64_t& line,
                  TimeOrder& order, SampleBatch& batch, RowFault& fault);

}  // namespace drive
