/*
 * Computes each point and weight on [-1, 1] from the Legendre recurrence and maps it to [0, 1]
 * before storing it.
 */
#include "gauss_legendre.h"

#include <cmath>
#include <numbers>

namespace drive {

// The roots of P_n by Newton's method from Chebyshev's guesses.
GaussRule gaussLegendre(std::size_t points) {
    GaussRule rule;
    const long double pi = std::numbers::pi_v<long double>;
    const auto n = static_cast<long double>(points);
    for (std::size_t k = 0; k < points; ++k) {
        // Guesses fall from near 1 as k grows, so r = (1 - x) / 2 ascends: for 2 points the first
        // guess is 0.588, the root 0.577 and r 0.211.
        long double x = std::cos(pi * (static_cast<long double>(k) + 0.75L) / (n + 0.5L));
        long double derivative = 0.0L;
        // The cap ends the loop where rounding keeps the change above the limit.
        for (int iteration = 0; iteration < 100; ++iteration) {
            long double previous = 1.0L, current = x;
            for (std::size_t degree = 2; degree <= points; ++degree) {
                const auto d = static_cast<long double>(degree);
                const long double next = ((2.0L * d - 1.0L) * x * current - (d - 1.0L) * previous) / d;
                previous = current;
                current = next;
            }
            // P_n' from P_n and P_(n-1), which the recurrence leaves in current and previous.
            derivative = n * (x * current - previous) / (x * x - 1.0L);
            const long double change = current / derivative;
            x -= change;
            if (std::abs(change) < 1e-21L) break;
        }
        rule.r.push_back((1.0L - x) / 2.0L);
        rule.weight.push_back(1.0L / ((1.0L - x * x) * derivative * derivative));  // 2 / (...) on [-1, 1], halved
    }
    return rule;
}

}  // namespace drive
