// The 10-point Gauss-Legendre rule on [-1, 1], from the tables, for the
// tests' own quadratures: exact for polynomials up to degree 19.
#pragma once

#include <array>

namespace drive_test {

struct GaussPoint {
    long double x, weight;
};

inline constexpr std::array<GaussPoint, 10> gaussLegendre10 = {{
    {-0.9739065285171717200779640L, 0.0666713443086881375935688L},
    {-0.8650633666889845107320967L, 0.1494513491505805931457763L},
    {-0.6794095682990244062343274L, 0.2190863625159820439955349L},
    {-0.4333953941292471907992659L, 0.2692667193099963550912269L},
    {-0.1488743389816312108848260L, 0.2955242247147528701738930L},
    {0.1488743389816312108848260L, 0.2955242247147528701738930L},
    {0.4333953941292471907992659L, 0.2692667193099963550912269L},
    {0.6794095682990244062343274L, 0.2190863625159820439955349L},
    {0.8650633666889845107320967L, 0.1494513491505805931457763L},
    {0.9739065285171717200779640L, 0.0666713443086881375935688L},
}};

// The integral of f over [a, b], the rule on each of `pieces` equal parts.
template <class F>
long double gaussIntegral(F&& f, long double a, long double b, int pieces) {
    const long double width = (b - a) / pieces;
    long double sum = 0.0L;
    for (int piece = 0; piece < pieces; ++piece) {
        const long double middle = a + (piece + 0.5L) * width;
        for (const GaussPoint& point : gaussLegendre10) sum += point.weight * f(middle + point.x * width / 2);
    }
    return sum * width / 2;
}

}  // namespace drive_test
