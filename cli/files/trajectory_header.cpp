/*
 * Turns a trajectory's header line into a layout that gives, field by field, the index of its
 * column in columnNames, or ColumnLayout::unused. A bad header is reported in reading.problem
 * rather than thrown, so the caller must test that before taking the layout. Lines ahead of the
 * header are told apart with isCommentOrBlank.
 */
#include "files/trajectory_header.h"

#include <algorithm>
#include <array>

#include "files/csv_fields.h"
#include "user_error.h"

namespace drive {
namespace {

using namespace csv;

// "a ""b""" is a "b": a name in quotes, with its quotes doubled inside.
std::string fieldName(std::string_view field) {
    const char* first = skipBlanks(field.data(), field.data() + field.size());
    const char* last = trimBlanksRight(first, field.data() + field.size());
    std::string_view name(first, static_cast<std::size_t>(last - first));
    // The size test keeps a lone quote from passing as both the opening and the closing one.
    if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
    std::string unquoted;
    for (std::size_t at = 1; at + 1 < name.size(); ++at) {
        unquoted.push_back(name[at]);
        // Skips the second quote of a pair, so """" yields a single quote.
        if (name[at] == '"' && name[at + 1] == '"') ++at;
    }
    return unquoted;
}

std::string listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::string_view name : names) text.append(text.empty() ? "" : ", ").append(name);
    return text;
}

}  // namespace

HeaderReading readHeader(std::string_view header) {
    HeaderReading reading;
    std::array<std::size_t, columnNames.size()> fieldOfColumn{};  // from 1; 0: not seen
    std::size_t fieldStart = 0;
    for (std::size_t field = 1;; ++field) {
        // The last field has no comma: find gives npos, which min turns into header.size(), the
        // loop's end mark. "t,z," therefore has three fields, the last one empty.
        const std::size_t comma = std::min(header.find(',', fieldStart), header.size());
        const std::string name = fieldName(header.substr(fieldStart, comma - fieldStart));
        const auto known = std::find(columnNames.begin(), columnNames.end(), name);
        int column = ColumnLayout::unused;
        if (known != columnNames.end()) {
            const auto index = static_cast<std::size_t>(known - columnNames.begin());
            // Only known columns must be unique; other names may repeat.
            if (fieldOfColumn[index] != 0) {
                reading.problem = "column " + name + " appears twice in the header (fields " +
                                  std::to_string(fieldOfColumn[index]) + " and " + std::to_string(field) + ")";
                return reading;
            }
            fieldOfColumn[index] = field;
            column = static_cast<int>(index);
        }
        // Unused fields get an entry too, so that positions here match those in the rows.
        reading.layout.columnOfField.push_back(column);
        if (comma == header.size()) break;
        fieldStart = comma + 1;
    }
    std::vector<std::string_view> missing;
    for (std::size_t index = 0; index < columnNames.size(); ++index) {
        if (fieldOfColumn[index] == 0) missing.push_back(columnNames[index]);
    }
    if (!missing.empty()) {
        reading.problem = std::string(missing.size() == 1 ? "no column " : "no columns ") + listed(missing) +
                          " in the header " + inQuotes(header) + "; a trajectory has the columns " +
                          std::string(trajectoryColumnsText) + ", in any order";
    }
    return reading;
}

bool isCommentOrBlank(std::string_view line) {
    const char* first = skipBlanks(line.data(), line.data() + line.size());
    // The end is tested first, since a blank line leaves no character to read.
    return first == line.data() + line.size() || *first == '#';
}

}  // namespace drive
