// A vector whose elements fill cache lines of their own: no other object
// shares a line with them. For the few values a thread writes at every
// sample (a port's signal, the work vector). Sessions made one after
// another get neighbouring small heap chunks, often inside one line, so
// with the sessions on several threads each write would pull a line that
// another core keeps reading out of that core's cache.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>

namespace platform {

inline constexpr std::size_t cacheLineBytes = 64;

template <class T>
struct CacheLineAllocator {
    using value_type = T;

    CacheLineAllocator() = default;
    template <class U>
    explicit CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = paddedBytes(count);
        auto* memory = static_cast<unsigned char*>(::operator new(bytes, std::align_val_t{cacheLineBytes}));
        // The padding holds no element: under AddressSanitizer a read past
        // the last one is still an error.
        ASAN_POISON_MEMORY_REGION(memory + count * sizeof(T), bytes - count * sizeof(T));
        return reinterpret_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t count) noexcept {
        ASAN_UNPOISON_MEMORY_REGION(memory, paddedBytes(count));
        ::operator delete(memory, std::align_val_t{cacheLineBytes});
    }

    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) noexcept { return true; }

private:
    static std::size_t paddedBytes(std::size_t count) {
        if (count == 0) return cacheLineBytes;
        if (count > (std::numeric_limits<std::size_t>::max() - cacheLineBytes) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return (count * sizeof(T) + cacheLineBytes - 1) / cacheLineBytes * cacheLineBytes;
    }
};

template <class T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

}  // namespace platform
