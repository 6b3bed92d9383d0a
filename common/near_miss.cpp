#include "near_miss.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace drive {
namespace {

char folded(char letter) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

// Edits that turn one text into the other: inserting, deleting or replacing
// a letter, or swapping two neighbours, each one edit; case does not count.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // rows[k][j]: the distance between a's first i - 2 + k letters and b's first j.
    std::vector<std::vector<std::size_t>> rows(3, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t j = 0; j <= b.size(); ++j) rows[2][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::rotate(rows.begin(), rows.begin() + 1, rows.end());
        std::vector<std::size_t>& row = rows[2];
        const std::vector<std::size_t>& above = rows[1];
        const std::vector<std::size_t>& twoAbove = rows[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = folded(a[i - 1]) == folded(b[j - 1]);
            row[j] = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1])) {
                row[j] = std::min(row[j], twoAbove[j - 2] + 1);
            }
        }
    }
    return rows[2][b.size()];
}

}  // namespace

std::optional<std::string> nearMiss(const std::string& typed, const std::vector<std::string>& names) {
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const std::string& name : names) {
        const std::size_t letters = name.size() - std::min(name.find_first_not_of('-'), name.size());
        const std::size_t allowed = letters <= 2 ? 0 : letters <= 5 ? 1 : 2;
        const std::size_t distance = editDistance(typed, name);
        if (distance <= allowed && (!best || distance < bestDistance)) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace drive
