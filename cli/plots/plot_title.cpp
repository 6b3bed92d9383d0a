/*
 * Splits each title line into words, refills them greedily up to the width, and joins the results
 * into one gnuplot expression. Runs of spaces shrink to one, and lines already wrapped to the same
 * width pass through unchanged.
 */
#include "plots/plot_title.h"

#include <algorithm>
#include <cstddef>

#include "plots/gnuplot_runner.h"

namespace drive {
namespace {

// Characters as the reader counts them: ± and − are one each, not two or three bytes.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts each character by its
    // first byte.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace

std::vector<std::string> wrappedLines(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> wrapped;
    const auto joined = [](const std::vector<std::string>& words) {
        std::string text;
        for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
        return text;
    };
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        std::vector<std::string> words;
        for (std::size_t start = 0; start <= line.size();) {
            const std::size_t end = std::min(line.find(' ', start), line.size());
            if (end > start) words.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        std::vector<std::string> current;
        for (const std::string& word : words) {
            current.push_back(word);
            // With width 10, "a = 1, b = 2" overflows at the last word; the break falls after
            // "1,", giving "a = 1," and "b = 2". At least one word leaves and one stays on each
            // pass, so the loop ends.
            while (current.size() > 1 && characterCount(joined(current)) > width) {
                // A list breaks after one of its commas, so that no item
                // ("m = 3.3") is torn apart; other text at the last space.
                std::size_t keep = current.size() - 1;
                for (std::size_t k = current.size() - 1; k-- > 0;) {
                    if (current[k].back() == ',' && characterCount(joined({current.begin(), current.begin() + static_cast<std::ptrdiff_t>(k) + 1})) <= width) {
                        keep = k + 1;
                        break;
                    }
                }
                wrapped.push_back(joined({current.begin(), current.begin() + static_cast<std::ptrdiff_t>(keep)}));
                current.erase(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(keep));
            }
        }
        if (!current.empty()) wrapped.push_back(joined(current));
    }
    return wrapped;
}

std::string gnuplotTitle(const std::vector<std::string>& lines, std::size_t width) {
    std::string expression;
    for (const std::string& line : wrappedLines(lines, width)) {
        // The newline sits in double quotes because gnuplot's single-quoted strings take \n
        // literally.
        if (!expression.empty()) expression += ".\"\\n\".";
        expression += gnuplotText(line);
    }
    // Without any text the command still needs a valid string operand.
    return expression.empty() ? "''" : expression;
}

}  // namespace drive
