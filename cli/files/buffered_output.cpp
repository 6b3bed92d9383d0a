#include "files/buffered_output.h"

#include <cstring>

#include "files/descriptor_calls.h"
#include "user_error.h"

namespace drive {

BufferedOutput::BufferedOutput(int fd, std::string name, std::size_t capacity)
    : fd_(fd), name_(std::move(name)), capacity_(capacity), buffer_(new char[capacity]) {}

void BufferedOutput::write(std::string_view text) {
    if (text.size() >= capacity_ / 4) {
        // Big pieces (a chunk's rows) go straight out instead of through the
        // buffer: one copy less for the thread that writes them all.
        flush();
        writeOut(text.data(), text.size());
        return;
    }
    while (!text.empty()) {
        const std::size_t room = capacity_ - used_;
        if (room == 0) {
            flush();
            continue;
        }
        const std::size_t part = std::min(room, text.size());
        std::memcpy(buffer_.get() + used_, text.data(), part);
        used_ += part;
        text.remove_prefix(part);
    }
}

void BufferedOutput::flush() {
    writeOut(buffer_.get(), used_);
    used_ = 0;
}

void BufferedOutput::writeOut(const char* data, std::size_t size) {
    if (const int error = writeAll(fd_, data, size)) {
        throw UserError("cannot write " + name_ + ": " + systemMessage(error));
    }
    sent_ += size;
}

}  // namespace drive
