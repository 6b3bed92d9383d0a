#include "plots/plot_pieces.h"

#include "number_text.h"
#include "plots/gnuplot_runner.h"

namespace drive {

void writeDataRow(BufferedOutput& output, std::initializer_list<double> values) {
    char* cursor = output.reserve(values.size() * (maxNumberChars + 1));
    bool first = true;
    for (double value : values) {
        if (!first) *cursor++ = ' ';
        first = false;
        cursor = writeNumber(cursor, value);
    }
    *cursor++ = '\n';
    output.commit(cursor);
}

std::string limitLinePair(const std::string& value, const std::string& title) {
    return ", \\\n     " + value + " with lines dashtype 2 linewidth 1.5 linecolor rgb '#c03030' title " +
           gnuplotText(title) + ", \\\n     -" + value +
           " with lines dashtype 2 linewidth 1.5 linecolor rgb '#c03030' notitle";
}

}  // namespace drive
