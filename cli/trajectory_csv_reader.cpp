/*
 * Reads a trajectory as CSV from a file or standard input and hands it out one sample at a time,
 * so memory stays at one fixed buffer however long the input is. The constructor opens the input
 * and consumes the header, after which each call of next takes a line from nextLine, has parseRow
 * turn it into numbers and checks that time has moved on. nextLine calls fill for more bytes when
 * the buffer holds no complete line. The line pointers it returns point into that buffer and hold
 * only until its next call, since fill may move the bytes. Bad input ends in a UserError that
 * names the source and, for faults in the content, the line.
 */
#include "trajectory_csv_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

// The order matters to parseRow: column 0 goes to the sample's time and column k to z[k - 1], so
// "z2", at index 3, fills z[2].
constexpr std::array<std::string_view, 1 + trajectoryOrder> columnNames = {
    "t", "z", "z1", "z2", "z3", "z4", "z5"};
// Used only in messages; the check itself goes by columnNames, so the two must change together.
constexpr std::string_view expectedHeader = "t,z,z1,z2,z3,z4,z5";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* first, const char* last) {
    while (first != last && isBlank(*first)) ++first;
    return first;
}

// Stops at first, so a field of nothing but blanks becomes an empty range instead of running back
// into the field before it.
const char* trimBlanksRight(const char* first, const char* last) {
    while (last != first && isBlank(last[-1])) --last;
    return last;
}

// Counts commas plus one, so "0,1,2" gives 3 and a trailing comma adds an empty field.
std::size_t countFields(const char* first, const char* last) {
    return 1 + static_cast<std::size_t>(std::count(first, last, ','));
}

}  // namespace

TrajectoryCsvReader::TrajectoryCsvReader(const std::string& path, std::size_t capacity)
    : name_(path == "-" ? "<stdin>" : path), capacity_(capacity), buffer_(new char[capacity]) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw UserError("cannot read trajectory " + inQuotes(path) + ": " + systemMessage(errno));
        // Standard input is left open by the destructor; only a descriptor opened here is closed.
        ownsFd_ = true;
    }
    const char* first = nullptr;
    const char* last = nullptr;
    if (!nextLine(first, last)) {
        throw UserError(name_ + ": the file is empty; expected the header " + std::string(expectedHeader));
    }
    // A UTF-8 byte order mark is what some spreadsheet programs put first.
    if (last - first >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0) first += 3;
    std::size_t column = 0;
    const char* field = first;
    bool matches = true;
    while (true) {
        const char* comma = static_cast<const char*>(std::memchr(field, ',', static_cast<std::size_t>(last - field)));
        const char* fieldEnd = comma ? comma : last;
        const char* nameFirst = skipBlanks(field, fieldEnd);
        const char* nameLast = trimBlanksRight(nameFirst, fieldEnd);
        // The bound is tested first because a header with too many fields would otherwise index
        // past columnNames.
        if (column >= columnNames.size() ||
            std::string_view(nameFirst, static_cast<std::size_t>(nameLast - nameFirst)) != columnNames[column]) {
            matches = false;
            break;
        }
        ++column;
        if (!comma) break;
        field = comma + 1;
    }
    // A header that stops early, such as "t,z", matches as far as it goes and is caught only by
    // the count: 2 instead of 7.
    if (!matches || column != columnNames.size()) {
        failLine("wrong header " + inQuotes(std::string_view(first, static_cast<std::size_t>(last - first))) +
                 ", expected " + std::string(expectedHeader));
    }
}

TrajectoryCsvReader::~TrajectoryCsvReader() {
    if (ownsFd_) ::close(fd_);
}

// Returns true once at least one byte was added, which need not complete a line, and false at the
// end of the input. The unread rest is moved to the front first, so begin_ is 0 after any
// successful call.
bool TrajectoryCsvReader::fill() {
    if (endOfFile_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Still full after the move means one unfinished line takes up the whole buffer. nextLine has
    // not counted that line yet, hence the increment before the message.
    if (end_ == capacity_) {
        ++lineNumber_;
        failLine("line longer than " + std::to_string(capacity_) + " bytes");
    }
    while (true) {
        const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got < 0) {
            // A signal interrupted the read before any data arrived, so it is simply tried again.
            if (errno == EINTR) continue;
            throw UserError("cannot read trajectory " + inQuotes(name_) + ": " + systemMessage(errno));
        }
        if (got == 0) {
            endOfFile_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(got);
        return true;
    }
}

// Bytes already searched are not searched again: with begin_ 10, end_ 16 and no newline between,
// the 6 leftover bytes move to 0..5 and the search resumes at 6.
bool TrajectoryCsvReader::nextLine(const char*& first, const char*& last) {
    std::size_t searchFrom = begin_;
    while (true) {
        char* data = buffer_.get();
        const void* newline = std::memchr(data + searchFrom, '\n', end_ - searchFrom);
        if (newline != nullptr) {
            first = data + begin_;
            last = static_cast<const char*>(newline);
            begin_ = static_cast<std::size_t>(last - data) + 1;
            break;
        }
        searchFrom = end_ - begin_;  // where the search resumes once the rest moved to the front
        if (!fill()) {
            // Nothing is left after the final newline, so it does not produce an extra empty line.
            if (begin_ == end_) return false;
            // The last line has no terminator.
            first = data + begin_;
            last = data + end_;
            begin_ = end_;
            break;
        }
    }
    ++lineNumber_;
    // Drops the carriage return of a CRLF ending, which isBlank does not cover and which would
    // otherwise stick to the last field.
    if (last != first && last[-1] == '\r') --last;
    return true;
}

bool TrajectoryCsvReader::next(TrajectorySample& sample) {
    const char* first = nullptr;
    const char* last = nullptr;
    // Blank lines are skipped wherever they occur, but nextLine still counts them, so line numbers
    // in messages match the file.
    do {
        if (!nextLine(first, last)) return false;
    } while (skipBlanks(first, last) == last);
    parseRow(first, last, sample);
    // Equal times are refused as well as falling ones. The sample has already been overwritten
    // when this throws.
    if (havePrevious_ && !(sample.t > previousTime_)) {
        fail(first, skipBlanks(first, last),
             "time " + numberText(sample.t) + " does not increase (the previous sample is at " +
                 numberText(previousTime_) + ")");
    }
    havePrevious_ = true;
    previousTime_ = sample.t;
    return true;
}

void TrajectoryCsvReader::parseRow(const char* first, const char* last, TrajectorySample& sample) const {
    const char* cursor = first;
    for (std::size_t column = 0; column < columnNames.size(); ++column) {
        const char* fieldEnd = static_cast<const char*>(
            std::memchr(cursor, ',', static_cast<std::size_t>(last - cursor)));
        const bool lastColumn = column + 1 == columnNames.size();
        if (fieldEnd == nullptr) {
            // Too few fields show up as a missing comma before the last column, too many as a
            // comma after it; both report the count for the whole line.
            if (!lastColumn) {
                failLine("expected " + std::to_string(columnNames.size()) + " fields, found " +
                         std::to_string(countFields(first, last)));
            }
            fieldEnd = last;
        } else if (lastColumn) {
            failLine("expected " + std::to_string(columnNames.size()) + " fields, found " +
                     std::to_string(countFields(first, last)));
        }
        const char* numberFirst = skipBlanks(cursor, fieldEnd);
        const char* numberLast = trimBlanksRight(numberFirst, fieldEnd);
        double value = 0.0;
        const NumberParse outcome = parseNumber(numberFirst, numberLast, value);
        if (outcome != NumberParse::ok) {
            const std::string text(numberFirst, static_cast<std::size_t>(numberLast - numberFirst));
            const std::string columnName(columnNames[column]);
            if (text.empty()) fail(first, numberFirst, "missing value for " + columnName);
            fail(first, numberFirst,
                 inQuotes(text) + (outcome == NumberParse::outOfRange ? " is out of the range of a double"
                                                                    : " is not a number") +
                     " (column " + columnName + ")");
        }
        if (column == 0) {
            // Only the time must be finite here, as the ordering check in next compares it; the
            // other columns are stored as parsed.
            if (!std::isfinite(value)) fail(first, numberFirst, "time " + numberText(value) + " is not finite");
            sample.t = value;
        } else {
            sample.z[column - 1] = value;
        }
        cursor = fieldEnd + 1;
    }
}

// The column is a byte position counted from 1: in "0.1, abc" the bad text starts at offset 5 and
// is reported as column 6.
void TrajectoryCsvReader::fail(const char* lineStart, const char* where, const std::string& message) const {
    throw UserError(name_ + ":" + std::to_string(lineNumber_) + ":" + std::to_string(where - lineStart + 1) +
                    ": " + message);
}

void TrajectoryCsvReader::failLine(const std::string& message) const {
    throw UserError(name_ + ":" + std::to_string(lineNumber_) + ": " + message);
}

}  // namespace drive
