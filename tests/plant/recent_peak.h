// The references' way to a peak between their fine steps: the vertex of the
// parabola through the last three samples of |signal| where the middle one
// is the largest.
#pragma once

#include <array>
#include <optional>
#include <utility>

namespace drive_test {

struct RecentSamples {
    std::array<long double, 3> t{}, f{};
    int count = 0;

    // Takes the next sample; gives the vertex (t, value) when the one before
    // it is a peak of the last three.
    std::optional<std::pair<long double, long double>> add(long double time, long double value) {
        t = {t[1], t[2], time};
        f = {f[1], f[2], value};
        if (++count < 3 || !(f[1] >= f[0] && f[1] >= f[2])) return std::nullopt;
        const long double a = (f[0] - 2 * f[1] + f[2]) / 2, b = (f[2] - f[0]) / 2;
        const long double offset = a == 0 ? 0 : -b / (2 * a);
        const long double vertex = a == 0 ? f[1] : f[1] - b * b / (4 * a);
        const long double width = (t[2] - t[0]) / 2;
        return std::make_pair(t[1] + offset * width, vertex);
    }
};

}  // namespace drive_test
