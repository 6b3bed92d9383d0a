// The pieces of a trajectory CSV line that the header check and the row
// parser share: the column names, blanks around fields, and where a field
// ends.
#pragma once

#include <array>
#include <cstring>
#include <string_view>

#include "trajectory_sample.h"

namespace drive::csv {

inline constexpr std::array<std::string_view, 1 + trajectoryOrder> columnNames = {
    "t", "z", "z1", "z2", "z3", "z4", "z5"};

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline const char* skipBlanks(const char* first, const char* last) {
    while (first != last && isBlank(*first)) ++first;
    return first;
}

inline const char* trimBlanksRight(const char* first, const char* last) {
    while (last != first && isBlank(last[-1])) --last;
    return last;
}

inline const char* fieldEnd(const char* first, const char* last) {
    const void* comma = std::memchr(first, ',', static_cast<std::size_t>(last - first));
    return comma ? static_cast<const char*>(comma) : last;
}

}  // namespace drive::csv
