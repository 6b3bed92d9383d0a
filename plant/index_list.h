// A few indices picked once from a fixed range, kept in place: what a loop
// run at every sample walks instead of testing the whole range each time.
#pragma once

#include <array>
#include <cstddef>

namespace drive {

template <std::size_t capacity>
class IndexList {
public:
    void push_back(std::size_t index) { indices_[size_++] = index; }
    const std::size_t* begin() const { return indices_.data(); }
    const std::size_t* end() const { return indices_.data() + size_; }
    std::size_t size() const { return size_; }

private:
    std::array<std::size_t, capacity> indices_{};
    std::size_t size_ = 0;
};

}  // namespace drive
