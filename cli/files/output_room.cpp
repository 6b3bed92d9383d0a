#include "files/output_room.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sys/statvfs.h>

#include "number_text.h"

namespace drive {

std::uint64_t leastTableBytes(std::uint64_t rows, std::size_t columns, double lastTime) {
    if (rows == 0 || columns == 0) return 0;
    // The later half of the times have at least the digits of half the last
    // one before the point; the first column is never shorter than one digit.
    const double half = std::max(1.0, std::floor(std::abs(lastTime) / 2));
    const auto timeDigits = static_cast<std::uint64_t>(std::floor(std::log10(half))) + 1;
    const std::uint64_t perRow = 2 * static_cast<std::uint64_t>(columns);
    return rows * perRow + rows / 2 * (timeDigits - 1);
}

std::string bytesText(std::uint64_t bytes) {
    constexpr std::array<const char*, 6> units = {"kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    for (value /= 1000; value >= 999.5 && unit + 1 < units.size(); ++unit) value /= 1000;
    return significantFigures(value, 3) + " " + units[unit];
}

bool freeBytesOf(int fd, std::uint64_t& bytes) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0) return false;
    const long double available = static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
    bytes = available >= 1.8e19L ? UINT64_MAX : static_cast<std::uint64_t>(available);
    return true;
}

}  // namespace drive
