#include "plots/plot_title.h"

#include "plots/gnuplot_runner.h"

namespace drive {
namespace {

// Characters as the reader counts them: ± and − are one each, not two or three bytes.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace

std::vector<std::string> wrappedLines(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
        std::string current;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find(' ', start);
            if (end == std::string::npos) end = line.size();
            const std::string word = line.substr(start, end - start);
            if (!current.empty() && characterCount(current) + 1 + characterCount(word) > width) {
                wrapped.push_back(current);
                current.clear();
            }
            current += (current.empty() ? "" : " ") + word;
            start = end + 1;
        }
        wrapped.push_back(current);
    }
    return wrapped;
}

std::string gnuplotTitle(const std::vector<std::string>& lines, std::size_t width) {
    std::string expression;
    for (const std::string& line : wrappedLines(lines, width)) {
        if (!expression.empty()) expression += " . \"\\n\" . ";
        expression += gnuplotText(line);
    }
    return expression.empty() ? "''" : expression;
}

}  // namespace drive
