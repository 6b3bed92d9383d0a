// Rows kept in memory until their turn to be written: a buffer that grows
// to what a chunk needs and keeps that size for the next one, so that the
// memory of a run is the chunks in flight, not the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace drive {

class RowBuffer {
public:
    // A pointer with at least `bytes` writable bytes; hand the end of what
    // was written to commit().
    char* reserve(std::size_t bytes) {
        if (capacity_ - used_ < bytes) [[unlikely]] grow(bytes);
        return data_.get() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }

    void clear() { used_ = 0; }
    std::string_view text() const { return std::string_view(data_.get(), used_); }

private:
    void grow(std::size_t bytes);

    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

}  // namespace drive
