#include "files/trajectory_csv_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/csv_fields.h"
#include "files/trajectory_header.h"
#include "user_error.h"

namespace drive {
namespace {

using namespace csv;

// Mapped pages are handed back in steps of this size once read.
constexpr std::size_t releaseStep = std::size_t{4} << 20;

const char* lastNewline(const char* first, const char* last) {
    return static_cast<const char*>(::memrchr(first, '\n', static_cast<std::size_t>(last - first)));
}

}  // namespace

TrajectoryCsvReader::TrajectoryCsvReader(const std::string& path, std::size_t capacity, bool mapRegularFiles)
    : name_(path == "-" ? "<stdin>" : path), capacity_(capacity) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw UserError(readFailure(errno));
        ownsFd_ = true;
    }
    // A constructor that throws gets no destructor: until the header has
    // been accepted, a refusal gives back the descriptor and the mapping
    // here, or a caller that goes on after it (the Python package) would
    // run out of descriptors.
    struct ReleaseOnThrow {
        TrajectoryCsvReader* reader;
        ~ReleaseOnThrow() {
            if (reader) reader->release();
        }
    } releaseOnThrow{this};
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw UserError(readFailure(errno));
    if (S_ISDIR(info.st_mode)) throw UserError(readFailure(EISDIR));
    // Standard input may be a file that another program has read into
    // before us (a preamble skipped with head): its rest starts at the
    // descriptor's offset, which only read() honours.
    const off_t start = S_ISREG(info.st_mode) ? ::lseek(fd_, 0, SEEK_CUR) : 0;
    if (S_ISREG(info.st_mode) && start >= 0) {
        inputSize_ = static_cast<std::uint64_t>(std::max<off_t>(info.st_size - start, 0));
    }
    if (mapRegularFiles && S_ISREG(info.st_mode) && info.st_size > 0 && start == 0) {
        void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
        if (mapped != MAP_FAILED) {
            map_ = static_cast<const char*>(mapped);
            mapSize_ = static_cast<std::size_t>(info.st_size);
            ::madvise(mapped, mapSize_, MADV_SEQUENTIAL);
            cursor_ = map_;
            textEnd_ = map_ + mapSize_;
        }
    }
    if (map_ == nullptr) buffer_.reset(new char[capacity_]);

    // The header is the first line that is neither blank nor a comment.
    const char* first = nullptr;
    const char* last = nullptr;
    for (bool firstLine = true;; firstLine = false) {
        if (!headerLine(first, last)) {
            throw UserError(name_ + ": " + (firstLine ? "the file is empty" : "no header, only comments") +
                            "; expected a header with the columns " + std::string(trajectoryColumnsText));
        }
        // A UTF-8 byte order mark is what some spreadsheet programs put first.
        if (firstLine && last - first >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0) first += 3;
        if (!isCommentOrBlank(std::string_view(first, static_cast<std::size_t>(last - first)))) break;
    }
    HeaderReading header = readHeader(std::string_view(first, static_cast<std::size_t>(last - first)));
    if (!header.problem.empty()) failLine(header.problem);
    layout_ = std::move(header.layout);
    plainLayout_ = layout_.isPlain();
    releaseOnThrow.reader = nullptr;
}

TrajectoryCsvReader::~TrajectoryCsvReader() { release(); }

void TrajectoryCsvReader::release() {
    if (map_) ::munmap(const_cast<char*>(map_), mapSize_);
    if (ownsFd_) ::close(fd_);
    map_ = nullptr;
    ownsFd_ = false;
}

bool TrajectoryCsvReader::headerLine(const char*& first, const char*& last) {
    if (map_) {
        if (cursor_ == textEnd_) return false;
        first = cursor_;
        const void* newline = std::memchr(first, '\n', static_cast<std::size_t>(textEnd_ - first));
        last = newline ? static_cast<const char*>(newline) : textEnd_;
        cursor_ = newline ? last + 1 : textEnd_;
    } else {
        while (true) {
            const void* newline = std::memchr(buffer_.get() + begin_, '\n', end_ - begin_);
            if (newline != nullptr) {
                first = buffer_.get() + begin_;
                last = static_cast<const char*>(newline);
                begin_ = static_cast<std::size_t>(last - buffer_.get()) + 1;
                break;
            }
            if (!fill()) {
                if (begin_ == end_) return false;
                // The header is the only line and has no terminator.
                first = buffer_.get() + begin_;
                last = buffer_.get() + end_;
                begin_ = end_;
                break;
            }
        }
    }
    ++lineNumber_;
    if (last != first && last[-1] == '\r') --last;
    return true;
}

// Moves the unfinished line to the front and reads once more; false at the
// end of the input.
bool TrajectoryCsvReader::fill() {
    if (endOfFile_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        ++lineNumber_;
        // The buffer holds the line and its newline.
        failLine("line longer than " + std::to_string(capacity_ - 1) + " bytes");
    }
    const ssize_t got = readSome(buffer_.get() + end_, capacity_ - end_);
    if (got < 0) throw UserError(readFailure(errno));
    if (got == 0) return false;
    end_ += static_cast<std::size_t>(got);
    return true;
}

ssize_t TrajectoryCsvReader::readSome(char* into, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd_, into, size);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) endOfFile_ = true;
        if (got > 0) bytesRead_ += static_cast<std::uint64_t>(got);
        return got;
    }
}

bool TrajectoryCsvReader::nextText() {
    if (map_) return false;  // the mapped file is one text from the start
    while (true) {
        char* data = buffer_.get();
        if (const char* newline = lastNewline(data + begin_, data + end_)) {
            cursor_ = data + begin_;
            textEnd_ = newline + 1;
            begin_ = static_cast<std::size_t>(textEnd_ - data);
            return true;
        }
        if (!fill() && begin_ == end_) return false;
        if (endOfFile_) {
            // The last line has no terminator.
            cursor_ = buffer_.get() + begin_;
            textEnd_ = buffer_.get() + end_;
            begin_ = end_;
            return true;
        }
    }
}

bool TrajectoryCsvReader::nextBatch(SampleBatch& batch) {
    batch.size = 0;
    if (pendingFault_) throw UserError(faultText(name_, *pendingFault_));
    if (map_ && static_cast<std::size_t>(cursor_ - map_) >= mapReleased_ + 2 * releaseStep) {
        releaseBefore(cursor_ - releaseStep);
    }
    while (true) {
        if (cursor_ == textEnd_) {
            // A refill moves the buffer's content, which the batch's texts
            // point into: a batch ends with its buffer.
            if (batch.size > 0 && !map_) return true;
            if (!nextText()) return batch.size > 0;
        }
        RowFault fault;
        switch (parseRows(cursor_, textEnd_, rowRules(), lineNumber_, order_, batch, fault)) {
            case RowsEnd::batchFull:
                return true;
            case RowsEnd::textEnd:
                break;
            case RowsEnd::fault:
                if (batch.size == 0) throw UserError(faultText(name_, fault));
                pendingFault_ = std::move(fault);
                return true;
        }
    }
}

bool TrajectoryCsvReader::nextChunk(TrajectoryChunk& chunk, std::size_t chunkBytes) {
    chunk.stop = TrajectoryChunk::Stop::none;
    if (map_) {
        if (cursor_ == textEnd_) return false;
        const char* last = textEnd_;
        if (chunkBytes < static_cast<std::size_t>(textEnd_ - cursor_)) {
            const char* from = cursor_ + (chunkBytes > 0 ? chunkBytes - 1 : 0);
            const void* newline = std::memchr(from, '\n', static_cast<std::size_t>(textEnd_ - from));
            if (newline != nullptr) last = static_cast<const char*>(newline) + 1;
        }
        chunk.first = cursor_;
        chunk.last = last;
        cursor_ = last;
        return true;
    }

    // The unfinished line that the last chunk left goes first, then what
    // the input gives until the chunk has its size and ends with a line.
    if (!chunk.storage) chunk.storage.reset(new char[capacity_]);
    char* data = chunk.storage.get();
    std::size_t filled = end_ - begin_;
    std::memcpy(data, buffer_.get() + begin_, filled);
    begin_ = end_ = 0;
    const std::size_t target = std::clamp<std::size_t>(chunkBytes, 1, capacity_);
    const char* newline = lastNewline(data, data + filled);
    std::string failure;
    while (!endOfFile_ && filled < capacity_ && (filled < target || newline == nullptr)) {
        const std::size_t want = (filled < target ? target : capacity_) - filled;
        const ssize_t got = readSome(data + filled, want);
        if (got < 0) {
            failure = readFailure(errno);
            break;
        }
        if (got == 0) break;
        if (const char* found = lastNewline(data + filled, data + filled + got)) newline = found;
        filled += static_cast<std::size_t>(got);
    }

    chunk.first = data;
    if (!failure.empty()) {
        // Whole lines before the failure are still the input's.
        chunk.last = newline ? newline + 1 : data;
        chunk.stop = TrajectoryChunk::Stop::readFailed;
        chunk.stopFault = RowFault{0, 0, failure};
        return true;
    }
    if (endOfFile_) {
        if (filled == 0) return false;
        chunk.last = data + filled;  // the last line may lack its terminator
        return true;
    }
    if (newline == nullptr) {
        chunk.last = data;
        chunk.stop = TrajectoryChunk::Stop::lineTooLong;
        chunk.stopFault = RowFault{0, 0, "line longer than " + std::to_string(capacity_ - 1) + " bytes"};
        return true;
    }
    chunk.last = newline + 1;
    end_ = static_cast<std::size_t>(data + filled - chunk.last);
    std::memcpy(buffer_.get(), chunk.last, end_);
    return true;
}

void TrajectoryCsvReader::releaseBefore(const char* position) {
    if (!map_ || position <= map_) return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t upTo = static_cast<std::size_t>(position - map_) / page * page;
    if (upTo <= mapReleased_) return;
    ::madvise(const_cast<char*>(map_) + mapReleased_, upTo - mapReleased_, MADV_DONTNEED);
    mapReleased_ = upTo;
}

std::optional<double> TrajectoryCsvReader::fractionRead() const {
    if (!inputSize_ || *inputSize_ == 0) return std::nullopt;
    const std::uint64_t consumed =
        map_ ? static_cast<std::uint64_t>(cursor_ - map_) : bytesRead_ - (end_ - begin_);
    return static_cast<double>(consumed) / static_cast<double>(*inputSize_);
}

std::string TrajectoryCsvReader::readFailure(int error) const {
    return "cannot read trajectory " + inQuotes(name_) + ": " + systemMessage(error);
}

void TrajectoryCsvReader::failLine(const std::string& message) const {
    throw UserError(name_ + ":" + std::to_string(lineNumber_) + ": " + message);
}

}  // namespace drive
