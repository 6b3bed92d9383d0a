#include "files/trajectory_csv_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

constexpr std::array<std::string_view, 1 + trajectoryOrder> columnNames = {
    "t", "z", "z1", "z2", "z3", "z4", "z5"};
constexpr std::string_view expectedHeader = "t,z,z1,z2,z3,z4,z5";
// Mapped pages are handed back in steps of this size once read.
constexpr std::size_t releaseStep = std::size_t{4} << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* first, const char* last) {
    while (first != last && isBlank(*first)) ++first;
    return first;
}

const char* trimBlanksRight(const char* first, const char* last) {
    while (last != first && isBlank(last[-1])) --last;
    return last;
}

std::size_t countFields(const char* first, const char* last) {
    return 1 + static_cast<std::size_t>(std::count(first, last, ','));
}

const char* fieldEnd(const char* first, const char* last) {
    const void* comma = std::memchr(first, ',', static_cast<std::size_t>(last - first));
    return comma ? static_cast<const char*>(comma) : last;
}

}  // namespace

TrajectoryCsvReader::TrajectoryCsvReader(const std::string& path, std::size_t capacity, bool mapRegularFiles)
    : name_(path == "-" ? "<stdin>" : path), capacity_(capacity) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw UserError("cannot read trajectory " + inQuotes(path) + ": " + systemMessage(errno));
        ownsFd_ = true;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        throw UserError("cannot read trajectory " + inQuotes(name_) + ": " + systemMessage(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw UserError("cannot read trajectory " + inQuotes(name_) + ": " + systemMessage(EISDIR));
    }
    if (S_ISREG(info.st_mode)) inputSize_ = static_cast<std::uint64_t>(info.st_size);
    if (mapRegularFiles && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
        if (mapped != MAP_FAILED) {
            map_ = static_cast<const char*>(mapped);
            mapSize_ = static_cast<std::size_t>(info.st_size);
            ::madvise(mapped, mapSize_, MADV_SEQUENTIAL);
        }
    }
    if (map_ == nullptr) buffer_.reset(new char[capacity_]);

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
        const char* end = fieldEnd(field, last);
        const char* nameFirst = skipBlanks(field, end);
        const char* nameLast = trimBlanksRight(nameFirst, end);
        if (column >= columnNames.size() ||
            std::string_view(nameFirst, static_cast<std::size_t>(nameLast - nameFirst)) != columnNames[column]) {
            matches = false;
            break;
        }
        ++column;
        if (end == last) break;
        field = end + 1;
    }
    if (!matches || column != columnNames.size()) {
        failLine("wrong header " + inQuotes(std::string_view(first, static_cast<std::size_t>(last - first))) +
                 ", expected " + std::string(expectedHeader));
    }
}

TrajectoryCsvReader::~TrajectoryCsvReader() {
    if (map_) ::munmap(const_cast<char*>(map_), mapSize_);
    if (ownsFd_) ::close(fd_);
}

bool TrajectoryCsvReader::nextLine(const char*& first, const char*& last) {
    const bool found = map_ ? nextMappedLine(first, last) : nextBufferedLine(first, last);
    if (!found) return false;
    ++lineNumber_;
    if (last != first && last[-1] == '\r') --last;
    return true;
}

bool TrajectoryCsvReader::nextMappedLine(const char*& first, const char*& last) {
    if (mapCursor_ == mapSize_) return false;
    first = map_ + mapCursor_;
    const void* newline = std::memchr(first, '\n', mapSize_ - mapCursor_);
    last = newline ? static_cast<const char*>(newline) : map_ + mapSize_;
    mapCursor_ = static_cast<std::size_t>(last - map_) + (newline ? 1 : 0);
    // Lines before the current one are done with: let the kernel drop their
    // pages so that the resident size stays flat.
    const std::size_t lineStart = static_cast<std::size_t>(first - map_);
    if (lineStart - mapReleased_ >= 2 * releaseStep) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t upTo = (lineStart - releaseStep) / page * page;
        ::madvise(const_cast<char*>(map_) + mapReleased_, upTo - mapReleased_, MADV_DONTNEED);
        mapReleased_ = upTo;
    }
    return true;
}

bool TrajectoryCsvReader::fill() {
    if (endOfFile_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        ++lineNumber_;
        failLine("line longer than " + std::to_string(capacity_) + " bytes");
    }
    while (true) {
        const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw UserError("cannot read trajectory " + inQuotes(name_) + ": " + systemMessage(errno));
        }
        if (got == 0) {
            endOfFile_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(got);
        bytesRead_ += static_cast<std::uint64_t>(got);
        return true;
    }
}

bool TrajectoryCsvReader::nextBufferedLine(const char*& first, const char*& last) {
    std::size_t searchFrom = begin_;
    while (true) {
        char* data = buffer_.get();
        const void* newline = std::memchr(data + searchFrom, '\n', end_ - searchFrom);
        if (newline != nullptr) {
            first = data + begin_;
            last = static_cast<const char*>(newline);
            begin_ = static_cast<std::size_t>(last - data) + 1;
            return true;
        }
        searchFrom = end_ - begin_;  // where the search resumes once the rest moved to the front
        if (!fill()) {
            if (begin_ == end_) return false;
            // The last line has no terminator.
            first = data + begin_;
            last = data + end_;
            begin_ = end_;
            return true;
        }
    }
}

bool TrajectoryCsvReader::next(TrajectorySample& sample) {
    const char* first = nullptr;
    const char* last = nullptr;
    do {
        if (!nextLine(first, last)) {
            textIsExact_ = false;
            return false;
        }
    } while (skipBlanks(first, last) == last);
    parseRow(first, last, sample);
    if (havePrevious_ && !(sample.t > previousTime_)) {
        fail(first, skipBlanks(first, last),
             "time " + numberText(sample.t) + " does not increase (the previous sample is at " +
                 numberText(previousTime_) + ")");
    }
    havePrevious_ = true;
    previousTime_ = sample.t;
    return true;
}

// One pass over the line: each number is read where it starts and must be
// followed, after optional blanks, by the comma or the end of the line.
void TrajectoryCsvReader::parseRow(const char* first, const char* last, TrajectorySample& sample) {
    const char* cursor = first;
    textIsExact_ = true;
    for (std::size_t column = 0; column < columnNames.size(); ++column) {
        const char* fieldStart = skipBlanks(cursor, last);
        const char* numberStart = fieldStart;
        if (numberStart != last && *numberStart == '+') {
            ++numberStart;
            if (numberStart != last && (*numberStart == '+' || *numberStart == '-')) {
                failField(first, last, fieldStart, column, false);
            }
        }
        double value = 0.0;
        const auto [numberEnd, error] = std::from_chars(numberStart, last, value);
        if (error != std::errc{}) {
            failField(first, last, fieldStart, column, error == std::errc::result_out_of_range);
        }
        const char* after = skipBlanks(numberEnd, last);
        const bool lastColumn = column + 1 == columnNames.size();
        if (after == last) {
            if (!lastColumn) {
                failLine("expected " + std::to_string(columnNames.size()) + " fields, found " +
                         std::to_string(countFields(first, last)));
            }
        } else if (*after != ',') {
            failField(first, last, fieldStart, column, false);
        } else if (lastColumn) {
            failLine("expected " + std::to_string(columnNames.size()) + " fields, found " +
                     std::to_string(countFields(first, last)));
        }
        if (column == 0) {
            if (!std::isfinite(value)) fail(first, fieldStart, "time " + numberText(value) + " is not finite");
            sample.t = value;
        } else {
            if (!std::isfinite(value) && !nonFiniteAllowed_) [[unlikely]] {
                fail(first, fieldStart,
                     inQuotes(std::string_view(numberStart, static_cast<std::size_t>(numberEnd - numberStart))) +
                         " is not finite (column " + std::string(columnNames[column]) +
                         "; --allow-nonfinite keeps such values)");
            }
            sample.z[column - 1] = value;
        }
        // A finite value was spelt as a decimal number, which reads back to
        // itself; inf and nan spellings are left to the writer to normalise.
        textIsExact_ = textIsExact_ && std::isfinite(value);
        text_[column] = std::string_view(numberStart, static_cast<std::size_t>(numberEnd - numberStart));
        cursor = after + 1;
    }
}

std::string TrajectoryCsvReader::sampleOrigin() const {
    return name_ + ":" + std::to_string(lineNumber_);
}

std::optional<double> TrajectoryCsvReader::fractionRead() const {
    if (!inputSize_ || *inputSize_ == 0) return std::nullopt;
    const std::uint64_t consumed = map_ ? mapCursor_ : bytesRead_ - (end_ - begin_);
    return static_cast<double>(consumed) / static_cast<double>(*inputSize_);
}

void TrajectoryCsvReader::failField(const char* lineStart, const char* lineEnd, const char* fieldStart,
                                    std::size_t column, bool outOfRange) const {
    const char* textEnd = trimBlanksRight(fieldStart, fieldEnd(fieldStart, lineEnd));
    const std::string text(fieldStart, static_cast<std::size_t>(textEnd - fieldStart));
    const std::string columnName(columnNames[column]);
    if (text.empty()) fail(lineStart, fieldStart, "missing value for " + columnName);
    fail(lineStart, fieldStart,
         inQuotes(text) + (outOfRange ? " is out of the range of a double" : " is not a number") + " (column " +
             columnName + ")");
}

void TrajectoryCsvReader::fail(const char* lineStart, const char* where, const std::string& message) const {
    throw UserError(name_ + ":" + std::to_string(lineNumber_) + ":" + std::to_string(where - lineStart + 1) +
                    ": " + message);
}

void TrajectoryCsvReader::failLine(const std::string& message) const {
    throw UserError(name_ + ":" + std::to_string(lineNumber_) + ": " + message);
}

}  // namespace drive
