/*
 * Moves the rows into a block of at least 64 KiB and twice the old capacity, which ends pointers
 * from earlier reserve() calls.
 */
#include "files/row_buffer.h"

#include <algorithm>
#include <cstring>

namespace drive {

void RowBuffer::grow(std::size_t bytes) {
    const std::size_t capacity = std::max({capacity_ * 2, used_ + bytes, std::size_t{64} << 10});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (used_ > 0) std::memcpy(data.get(), data_.get(), used_);
    data_ = std::move(data);
    capacity_ = capacity;
}

}  // namespace drive
