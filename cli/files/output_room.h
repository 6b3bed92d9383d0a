// Room on the disk for an output, looked at before the run writes it, so
// that a typo (--until 1e12) is refused at once instead of filling the file
// system for minutes.
#pragma once

#include <cstdint>
#include <string>

namespace drive {

// The fewest bytes a CSV table of `rows` rows of `columns` numbers can take
// when its first column counts up to `lastTime`: every other number is at
// least one digit and its separator. An estimate that never refuses a run
// that would fit.
std::uint64_t leastTableBytes(std::uint64_t rows, std::size_t columns, double lastTime);

// "16.4 GB", "930 kB", "12 bytes": decimal units, three figures.
std::string bytesText(std::uint64_t bytes);

// The bytes that an unprivileged writer may still put on the file system
// that holds the open file, or nothing when the system cannot tell.
bool freeBytesOf(int fd, std::uint64_t& bytes);

}  // namespace drive
