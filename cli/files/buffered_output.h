// Large-buffer writing to a file descriptor: rows are formatted straight into
// the buffer and leave in big write() calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace drive {

class BufferedOutput {
public:
    static constexpr std::size_t defaultCapacity = std::size_t{1} << 20;

    // name is how messages refer to the destination; fd is not owned.
    BufferedOutput(int fd, std::string name, std::size_t capacity = defaultCapacity);
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    // A pointer with at least `bytes` (<= capacity) writable bytes; hand the
    // end of what was written to commit().
    char* reserve(std::size_t bytes) {
        if (capacity_ - used_ < bytes) flush();
        return buffer_.get() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

    void write(std::string_view text);
    // Throws UserError naming the destination when the system refuses.
    void flush();

    // What was written so far is a table's header: a run that fails before
    // it writes more lets nothing out (OutputFile).
    void endHeader() { headerEnd_ = sent_ + used_; }
    bool pastHeader() const { return sent_ + used_ > headerEnd_; }

    const std::string& name() const { return name_; }

private:
    void writeOut(const char* data, std::size_t size);

    int fd_;
    std::string name_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::uint64_t sent_ = 0;  // by writeOut
    std::uint64_t headerEnd_ = 0;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace drive
