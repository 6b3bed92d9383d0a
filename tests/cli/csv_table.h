// A CSV text split into its header and rows of numbers, for checking what
// the program wrote.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "number_text.h"

namespace drive_test {

struct CsvTable {
    std::string header;
    std::vector<std::vector<double>> rows;
};

inline CsvTable parseCsv(const std::string& text) {
    CsvTable table;
    std::istringstream lines(text);
    std::getline(lines, table.header);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<double> row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            const auto value = drive::parseNumber(field);
            if (!value) throw std::runtime_error("not a number in output: " + field);
            row.push_back(*value);
        }
        table.rows.push_back(row);
    }
    return table;
}

// The number after `label` in a report such as "max tracking error |x - z|: 1e-10 at t = 1".
inline double reportedValue(const std::string& report, const std::string& label) {
    const auto at = report.find(label);
    if (at == std::string::npos) throw std::runtime_error("no " + label + " in report: " + report);
    return std::stod(report.substr(at + label.size()));
}

}  // namespace drive_test
