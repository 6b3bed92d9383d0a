#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "files/buffered_output.h"
#include "files/robust_csv_writer.h"
#include "program_runner.h"

namespace {

using drive_test::ScratchDirectory;

// The sample column is an index, as the report's worst_sample and the
// messages' "(sample N)" give it: a whole number however many samples
// there are, never the exponent form a double of that size would take.
TEST(RobustCsv, SampleIndexIsAWholeNumber) {
    drive::RobustnessRequest request;
    drive::RobustnessResult result;
    result.samples.resize(100'001);
    ScratchDirectory scratch;
    const std::string path = (scratch / "robust.csv").string();
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    {
        drive::BufferedOutput output(fileno(file), path);
        drive::writeRobustCsv(output, request, result);
        output.flush();
    }
    std::fclose(file);

    std::istringstream lines(drive_test::readFile(path));
    std::string line;
    std::getline(lines, line);  // the header
    for (std::size_t sample = 0; std::getline(lines, line); ++sample) {
        const std::string index = line.substr(0, line.find(','));
        if (index != std::to_string(sample)) {
            ADD_FAILURE() << "row of sample " << sample << " starts with " << index;
            break;
        }
    }
}

}  // namespace
