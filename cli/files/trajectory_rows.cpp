/*
 * Turns lines of CSV text into rows of a SampleBatch, checking each number, the count of fields
 * and the order of times. parseRows picks one of two versions of the line loop: with no layout
 * set, a line is first tried by parsePlainRow, and whatever that refuses is read again by
 * parseRow, which also words the faults. Both write into the slot at batch.size, which joins the
 * batch only when acceptRow has passed its time. TimeOrder carries the previous sample from call
 * to call, so a run may be split over many batches. After the loop, the rows just added are held
 * against their derivatives, also when the loop ended in a fault.
 */
#include "files/trajectory_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "number_reading.h"
#include "number_text.h"
#include "files/csv_fields.h"
#include "user_error.h"

namespace drive {
namespace {

using namespace csv;

// Counts bytes from 1, so a fault at the very start of the line is at column 1, and a character of
// several bytes counts as several columns.
std::size_t columnOf(const char* lineStart, const char* where) {
    return static_cast<std::size_t>(where - lineStart) + 1;
}

// The count is commas plus one, so "1,2," has three fields, the last one empty. Column 0 marks the
// whole line as at fault; the line number stays 0 until parseRowsOf sets it.
[[gnu::cold, gnu::noinline]] RowFault fieldCountFault(const char* first, const char* last, std::size_t expected) {
    const std::size_t found = 1 + static_cast<std::size_t>(std::count(first, last, ','));
    return RowFault{0, 0, "expected " + std::to_string(expected) + " fields, found " + std::to_string(found)};
}

// Quotes the field up to its comma with trailing blanks cut, not just the part readNumber took:
// "1.5abc" is shown whole, and a leading '+' is shown too.
[[gnu::cold, gnu::noinline]] RowFault fieldFault(const char* lineStart, const char* lineEnd, const char* fieldStart,
                                                  std::size_t column, bool outOfRange) {
    const char* textEnd = trimBlanksRight(fieldStart, fieldEnd(fieldStart, lineEnd));
    const std::string text(fieldStart, static_cast<std::size_t>(textEnd - fieldStart));
    const std::string columnName(columnNames[column]);
    // Tested before outOfRange is looked at, so an empty field is reported as missing and not as
    // an empty pair of quotes.
    if (text.empty()) return RowFault{0, columnOf(lineStart, fieldStart), "missing value for " + columnName};
    return RowFault{0, columnOf(lineStart, fieldStart),
                    inQuotes(text) + (outOfRange ? " is out of the range of a double" : " is not a number") +
                        " (column " + columnName + ")"};
}

// The caller passes the number as it was spelt, without any leading '+', while the column still
// points at the start of the field.
[[gnu::cold, gnu::noinline]] RowFault nonFiniteFault(const char* lineStart, const char* fieldStart,
                                                      std::string_view number, std::size_t column,
                                                      const char* keepingOption) {
    const std::string keeping = keepingOption ? "; " + std::string(keepingOption) + " keeps such values" : "";
    return RowFault{0, columnOf(lineStart, fieldStart),
                    inQuotes(number) + " is not finite (column " + std::string(columnNames[column]) + keeping + ")"};
}

// Names no option that would keep the value, since parseRow refuses a non-finite time whatever
// allowNonFinite says.
[[gnu::cold, gnu::noinline]] RowFault infiniteTimeFault(const char* lineStart, const char* fieldStart,
                                                         double value) {
    return RowFault{0, columnOf(lineStart, fieldStart), "time " + numberText(value) + " is not finite"};
}

// One pass over the line: each number is read where it starts and must be
// followed, after optional blanks, by the comma or the end of the line; a
// field the trajectory does not use is passed over unread. Fills slot k of
// the batch and returns where its time starts; null with `fault` (its line
// not yet set).
const char* parseRow(const char* first, const char* last, const RowRules& rules, SampleBatch& batch, std::size_t k,
              RowFault& fault) {
    const std::size_t fields = rules.layout ? rules.layout->columnOfField.size() : columnNames.size();
    const char* cursor = first;
    const char* timeStart = first;
    bool exact = true;
    SampleText& text = batch.texts[k];
    for (std::size_t field = 0; field < fields; ++field) {
        const int columnIndex = rules.layout ? rules.layout->columnOfField[field] : static_cast<int>(field);
        const bool lastColumn = field + 1 == fields;
        const char* fieldStart = skipBlanks(cursor, last);
        if (columnIndex == ColumnLayout::unused) {
            const char* end = fieldEnd(fieldStart, last);
            // One test for both miscounts. With eight fields expected, the line ending at field 3
            // is too short, and a comma after field 8 is too long.
            if ((end == last) != lastColumn) [[unlikely]] {
                fault = fieldCountFault(first, last, fields);
                return nullptr;
            }
            cursor = end + 1;
            continue;
        }
        const auto column = static_cast<std::size_t>(columnIndex);
        const char* numberStart = fieldStart;
        if (numberStart != last && *numberStart == '+') {
            ++numberStart;
            // The plus is skipped before the number is read, so without this test "+-5" would pass
            // as -5.
            if (numberStart != last && (*numberStart == '+' || *numberStart == '-')) [[unlikely]] {
                fault = fieldFault(first, last, fieldStart, column, false);
                return nullptr;
            }
        }
        double value = 0.0;
        const auto [numberEnd, error] = readNumber(numberStart, last, value);
        if (error != std::errc{}) [[unlikely]] {
            fault = fieldFault(first, last, fieldStart, column, error == std::errc::result_out_of_range);
            return nullptr;
        }
        const char* after = skipBlanks(numberEnd, last);
        // What follows the number decides: the end of the line is right only after the last field,
        // a comma only before it. Anything else spoils the field itself, so "1 2," is refused as
        // not a number, with "1 2" quoted.
        if (after == last) {
            if (!lastColumn) [[unlikely]] {
                fault = fieldCountFault(first, last, fields);
                return nullptr;
            }
        } else if (*after != ',') [[unlikely]] {
            fault = fieldFault(first, last, fieldStart, column, false);
            return nullptr;
        } else if (lastColumn) [[unlikely]] {
            fault = fieldCountFault(first, last, fields);
            return nullptr;
        }
        // Goes by the trajectory column, not the field's place in the line, so t may stand
        // anywhere. Inputs leave t out: z, column 1, goes to index 0 and z5, column 6, to index 5.
        if (column == 0) {
            if (!std::isfinite(value)) [[unlikely]] {
                fault = infiniteTimeFault(first, fieldStart, value);
                return nullptr;
            }
            batch.times[k] = value;
            timeStart = fieldStart;
        } else {
            if (!rules.allowNonFinite && !std::isfinite(value)) [[unlikely]] {
                fault = nonFiniteFault(first, fieldStart,
                                       std::string_view(numberStart, static_cast<std::size_t>(numberEnd - numberStart)),
                                       column, rules.keepingOption);
                return nullptr;
            }
            batch.inputs[k][column - 1] = value;
        }
        // A finite value was spelt as a decimal number, which reads back to
        // itself; inf and nan spellings are left to the writer to normalise.
        exact = exact && std::isfinite(value);
        text[column] = std::string_view(numberStart, static_cast<std::size_t>(numberEnd - numberStart));
        cursor = after + 1;
    }
    // One non-finite value empties the time's text only; the other six views stay filled, so they
    // do not by themselves show that the row was exact.
    if (!exact) text[0] = std::string_view();
    // A row read here may hold blanks, a '+', other fields or another order, so its line cannot
    // stand for the seven bare numbers.
    batch.textRuns[k] = std::string_view();
    return timeStart;
}

// The common line in one pass and without looking for its end first: seven
// numbers separated by bare commas, ended by LF, CRLF or the end of the
// text. Returns the line's end (before any CR), or null for anything else
// (blanks, a '+', a blank line, any fault), which then goes the careful way.
const char* parsePlainRow(const char* first, const char* last, bool allowNonFinite, SampleBatch& batch,
                          std::size_t k) {
    // A null return may leave slot k partly written. That does no harm: batch.size has not moved,
    // and the next row to be read writes the slot anew.
    const char* cursor = first;
    bool exact = true;
    SampleText& text = batch.texts[k];
    for (std::size_t column = 0; column < columnNames.size(); ++column) {
        double value = 0.0;
        const auto [numberEnd, error] = readNumber(cursor, last, value);
        if (error != std::errc{} || numberEnd == cursor) return nullptr;
        if (column == 0) {
            if (!std::isfinite(value)) return nullptr;
            batch.times[k] = value;
        } else {
            // Refused without a message; the line is read again by parseRow, which builds the
            // fault with its column.
            if (!allowNonFinite && !std::isfinite(value)) return nullptr;
            batch.inputs[k][column - 1] = value;
        }
        exact = exact && std::isfinite(value);
        text[column] = std::string_view(cursor, static_cast<std::size_t>(numberEnd - cursor));
        cursor = numberEnd;
        // No comma is looked for after the seventh number. If one is there, the test of the line's
        // end below refuses it, and parseRow reports the surplus field.
        if (column + 1 < columnNames.size()) {
            if (cursor == last || *cursor != ',') return nullptr;
            ++cursor;
        }
    }
    // A CR counts only with its LF. A text that ends in a lone CR goes the careful way, where the
    // CR is cut off.
    if (cursor != last && *cursor != '\n' &&
        !(*cursor == '\r' && last - cursor >= 2 && cursor[1] == '\n')) {
        return nullptr;
    }
    if (exact) {
        // The whole line as one view, without its terminator: "0,1,2,3,4,5,6" followed by CRLF
        // gives a run of 13 characters.
        batch.textRuns[k] = std::string_view(first, static_cast<std::size_t>(cursor - first));
    } else {
        text[0] = std::string_view();
        batch.textRuns[k] = std::string_view();
    }
    return cursor;
}

}  // namespace

std::string faultText(const std::string& name, const RowFault& fault) {
    std::string text = name;
    text.append(":").append(std::to_string(fault.line));
    if (fault.column != 0) text.append(":").append(std::to_string(fault.column));
    return text.append(": ").append(fault.message);
}

std::string timeOrderMessage(double time, double previous) {
    return "time " + numberText(time) + " does not increase (the previous sample is at " + numberText(previous) +
           ")";
}

namespace {

// Row k, parsed from line `line` with its time at `column`, joins the batch
// if its time follows the previous sample's; the first row also fixes where
// the run's first time stands.
inline bool acceptRow(SampleBatch& batch, std::size_t k, std::uint64_t line, std::size_t column, TimeOrder& order,
                      RowFault& fault) {
    const double time = batch.times[k];
    // Equal times are refused as well as falling ones: 0.2 after 0.2 is a fault. The previous time
    // may come from an earlier call, so the first row of a new batch is checked too.
    if (order.havePrevious && !(time > order.previous)) [[unlikely]] {
        fault = RowFault{line, column, timeOrderMessage(time, order.previous)};
        return false;
    }
    if (!order.havePrevious) {
        order.havePrevious = true;
        order.firstTime = time;
        order.firstLine = line;
        order.firstColumn = column;
    }
    order.previous = time;
    batch.lines[k] = line;
    // The row belongs to the batch from here on. A refused row returns before this, leaving both
    // the size and order.previous as they were.
    ++batch.size;
    return true;
}

}  // namespace

bool ColumnLayout::isPlain() const {
    // One unused field more already makes the layout not plain. parseRows does not ask this: it
    // takes the quick path only when rules.layout is null, so choosing that is up to its caller.
    if (columnOfField.size() != columnNames.size()) return false;
    for (std::size_t field = 0; field < columnOfField.size(); ++field) {
        if (columnOfField[field] != static_cast<int>(field)) return false;
    }
    return true;
}

namespace {

// The loop over the lines, once for the plain seven columns (with the quick
// path first) and once for any other layout.
template <bool plainColumns>
RowsEnd parseRowsOf(const char*& cursor, const char* last, const RowRules rules, std::uint64_t& line,
                    TimeOrder& order, SampleBatch& batch, RowFault& fault) {
    // Fullness is tested before the end of the text. If the last line fills the batch, the result
    // is batchFull, and the next call with an emptied batch returns textEnd without adding a row.
    while (!batch.full()) {
        if (cursor == last) return RowsEnd::textEnd;
        const char* lineFirst = cursor;
        const std::size_t k = batch.size;
        if constexpr (plainColumns) {
            if (const char* lineEnd = parsePlainRow(lineFirst, last, rules.allowNonFinite, batch, k)) [[likely]] {
                ++line;
                // parsePlainRow accepts a CR only when an LF follows, so the step of 2 stays
                // within the text.
                cursor = lineEnd == last ? last : lineEnd + (*lineEnd == '\r' ? 2 : 1);
                // A plain row starts with its time, with no blanks before it, hence column 1.
                if (!acceptRow(batch, k, line, 1, order, fault)) [[unlikely]] return RowsEnd::fault;
                continue;
            }
        }
        const void* newline = std::memchr(cursor, '\n', static_cast<std::size_t>(last - cursor));
        const char* lineLast = newline ? static_cast<const char*>(newline) : last;
        cursor = newline ? lineLast + 1 : last;
        ++line;
        if (lineLast != lineFirst && lineLast[-1] == '\r') --lineLast;
        const char* start = skipBlanks(lineFirst, lineLast);
        // The line has been counted already, so later faults keep the file's numbering; the slot
        // is left for the next line.
        if (start == lineLast || *start == '#') continue;

        const char* timeStart = parseRow(lineFirst, lineLast, rules, batch, k, fault);
        if (timeStart == nullptr) [[unlikely]] {
            fault.line = line;
            return RowsEnd::fault;
        }
        if (!acceptRow(batch, k, line, columnOf(lineFirst, timeStart), order, fault)) [[unlikely]] {
            return RowsEnd::fault;
        }
    }
    return RowsEnd::batchFull;
}

// The fit of the rows from `first` on, each against the one before it (the
// carried one for the first), until the candidates are all found.
void checkDerivatives(TimeOrder& order, const SampleBatch& batch, std::size_t first, bool hadPrevious,
                      double previousTime) {
    // Without new rows there is nothing to compare, and the last line of this function would have
    // no row to take when the batch is empty.
    if (first == batch.size) return;
    if (!hadPrevious) order.firstZ = batch.inputs[first];
    DerivativeFit& fit = order.fit;
    for (std::size_t k = first; k < batch.size; ++k) {
        for (std::size_t column = 0; column < trajectoryOrder; ++column) {
            // A nan leaves the maximum as it is, because std::max keeps its first argument when
            // the comparison is false; an inf replaces it.
            fit.largest[column] = std::max(fit.largest[column], std::abs(batch.inputs[k][column]));
        }
        const bool carried = k == first;
        // The very first sample of the run has no row before it to be fitted against.
        if (carried && !hadPrevious) continue;
        if (!order.haveSecond) [[unlikely]] {
            order.haveSecond = true;
            order.secondTime = batch.times[k];
            order.secondZ = batch.inputs[k];
        }
        // Comes before this row's own fit is judged, so a misfit added below is first shown the
        // row after it, not the one it ends at.
        if (fit.awaitingNext) [[unlikely]] fit.seeNext(batch.times[k], batch.inputs[k]);
        // For the first new row the predecessor is taken from the values carried over, since it
        // may lie in a batch already handed on. previousTime is the copy made before parsing;
        // order.previous has by now moved to the last new row.
        const double t0 = carried ? previousTime : batch.times[k - 1];
        const auto& z0 = carried ? order.previousZ : batch.inputs[k - 1];
        if (misfitOrders(t0, z0, batch.times[k], batch.inputs[k]) != 0) [[unlikely]] {
            // Dereferenced unchecked: derivativeMisfit must yield a value whenever misfitOrders is
            // not 0 for the same two rows. Keep the two in step.
            DerivativeMisfit misfit = *derivativeMisfit(t0, z0, batch.times[k], batch.inputs[k]);
            misfit.line = batch.lines[k];
            fit.add(misfit);
        }
    }
    order.previousZ = batch.inputs[batch.size - 1];
}

}  // namespace

RowsEnd parseRows(const char*& cursor, const char* last, const RowRules& rules, std::uint64_t& line,
                  TimeOrder& order, SampleBatch& batch, RowFault& fault) {
    // These three are taken before parsing because acceptRow changes all of them; checkDerivatives
    // needs to know where the new rows begin and what came before them.
    const std::size_t first = batch.size;
    const bool hadPrevious = order.havePrevious;
    const double previousTime = order.previous;
    const RowsEnd end = rules.layout == nullptr ? parseRowsOf<true>(cursor, last, rules, line, order, batch, fault)
                                                : parseRowsOf<false>(cursor, last, rules, line, order, batch, fault);
    checkDerivatives(order, batch, first, hadPrevious, previousTime);
    return end;
}

}  // namespace drive
