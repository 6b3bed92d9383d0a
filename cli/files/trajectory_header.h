// The header of a trajectory CSV: the names of its fields, in any order,
// plain or in double quotes as spreadsheets write them. The seven columns
// t,z,z1,z2,z3,z4,z5 must each be there once; any other field (the V and the
// signals of the program's own output, say) is passed over.
#pragma once

#include <string>
#include <string_view>

#include "files/trajectory_rows.h"

namespace drive {

inline constexpr std::string_view trajectoryColumnsText = "t,z,z1,z2,z3,z4,z5";

// The layout the header names, or the message that says what it lacks.
struct HeaderReading {
    ColumnLayout layout;
    std::string problem;  // empty when the header is usable
};

HeaderReading readHeader(std::string_view header);

// Whether a line holds no row: blank, or a # comment.
bool isCommentOrBlank(std::string_view line);

}  // namespace drive
