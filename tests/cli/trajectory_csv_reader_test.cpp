#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>

#include "number_text.h"
#include "program_runner.h"
#include "files/trajectory_csv_reader.h"
#include "user_error.h"

namespace {

using drive::TrajectoryCsvReader;
using drive::TrajectorySample;
using drive_test::ScratchDirectory;
using drive_test::writeFile;

std::vector<TrajectorySample> readAll(const std::string& path, std::size_t capacity, bool map = false,
                                      bool allowNonFinite = true) {
    TrajectoryCsvReader reader(path, capacity, map);
    reader.allowNonFinite(allowNonFinite);
    std::vector<TrajectorySample> samples;
    const auto batch = std::make_unique<drive::SampleBatch>();
    while (reader.nextBatch(*batch)) {
        for (std::size_t k = 0; k < batch->size; ++k) samples.push_back(batch->sample(k));
    }
    return samples;
}

std::string errorOf(const std::string& path, std::size_t capacity = TrajectoryCsvReader::defaultCapacity,
                    bool map = true) {
    try {
        readAll(path, capacity, map, false);
    } catch (const drive::UserError& error) {
        return error.what();
    }
    return "no error";
}

// A buffer much smaller than the file makes lines straddle every refill.
TEST(TrajectoryCsvReader, ReadsEveryBitAcrossBufferRefills) {
    ScratchDirectory scratch;
    std::mt19937_64 random(7);
    std::vector<TrajectorySample> written;
    std::string text = "t,z,z1,z2,z3,z4,z5\n";
    for (int row = 0; row < 500; ++row) {
        TrajectorySample sample;
        sample.t = row * 0.125 - 3.0;
        for (double& value : sample.z) {
            do value = std::bit_cast<double>(random()); while (std::isnan(value));
        }
        written.push_back(sample);
        text += drive::numberText(sample.t);
        for (double value : sample.z) text.append(",").append(drive::numberText(value));
        text += "\n";
    }
    writeFile(scratch / "many.csv", text);
    for (const std::size_t capacity : {std::size_t{256}, std::size_t{1000}, std::size_t{0}}) {
        // Capacity 0 stands for the mapped file.
        const auto samples = readAll((scratch / "many.csv").string(), capacity == 0 ? 64 : capacity, capacity == 0);
        ASSERT_EQ(samples.size(), written.size()) << capacity;
        for (std::size_t row = 0; row < samples.size(); ++row) {
            ASSERT_EQ(samples[row].t, written[row].t);
            for (std::size_t column = 0; column < drive::trajectoryOrder; ++column) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(samples[row].z[column]),
                          std::bit_cast<std::uint64_t>(written[row].z[column]))
                    << "row " << row << " column " << column << " capacity " << capacity;
            }
        }
    }
}

TEST(TrajectoryCsvReader, AcceptsCommonSpreadsheetForms) {
    ScratchDirectory scratch;
    // Byte order mark, CRLF, blanks around fields, a blank line, no final newline.
    writeFile(scratch / "sheet.csv",
              "\xEF\xBB\xBFt, z ,z1,z2,z3,z4,z5\r\n0, 1,2,3,4,5,6\r\n\r\n 0.5 ,inf,-inf,nan,+1,1e-3,-0\r\n1,0,0,0,0,0,0");
    const auto samples = readAll((scratch / "sheet.csv").string(), 64);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(readAll((scratch / "sheet.csv").string(), 64, true).size(), 3u);
    EXPECT_EQ(samples[0].z, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(samples[1].t, 0.5);
    EXPECT_TRUE(std::isinf(samples[1].z[0]) && samples[1].z[0] > 0);
    EXPECT_TRUE(std::isinf(samples[1].z[1]) && samples[1].z[1] < 0);
    EXPECT_TRUE(std::isnan(samples[1].z[2]));
    EXPECT_TRUE(std::signbit(samples[1].z[5]));
    EXPECT_EQ(samples[2].t, 1.0);
}

TEST(TrajectoryCsvReader, NamesLineAndColumnOfTheFault) {
    ScratchDirectory scratch;
    const struct {
        const char* content;
        const char* message;
    } cases[] = {
        {"t,z,z1,z2,z3,z4,z5\n0,0,0,0,0,0,0\n1,0,0,abc,0,0,0\n", ":3:7: \"abc\" is not a number (column z2)"},
        {"t,z,z1,z2,z3,z4,z5\n0,0,0,0,0,0,0\n\n0,0,0,0,0,0,0\n", ":4:1: time 0 does not increase"},
        {"t,z,z1,z2,z3,z4,z5\n0,0,0,,0,0,0\n", ":2:7: missing value for z2"},
        {"t,z,z1,z2,z3,z4,z5\n0,0,0,0,0\n", ":2: expected 7 fields, found 5"},
        {"t,z,z1,z2,z3,z4,z5\n0,0,0,0,0,0,0,0\n", ":2: expected 7 fields, found 8"},
        {"t,z,z1,z2,z3,z4\n", ":1: wrong header \"t,z,z1,z2,z3,z4\""},
        {"t,z,z1,z2,z3,z4,z5,V\n", ":1: wrong header"},
        {"", ": the file is empty"},
        {"t,z,z1,z2,z3,z4,z5\nnan,0,0,0,0,0,0\n", ":2:1: time nan is not finite"},
        {"t,z,z1,z2,z3,z4,z5\n0,1e999,0,0,0,0,0\n", ":2:3: \"1e999\" is out of the range of a double"},
        {"t,z,z1,z2,z3,z4,z5\n0,0,0,0,0,0,0\n1,0,0, -Infinity,0,0,0\n", ":3:8: \"-Infinity\" is not finite (column z2"},
        {"t,z,z1,z2,z3,z4,z5\n0,0,0,0,0,0,nan\n", ":2:13: \"nan\" is not finite (column z5"},
    };
    int index = 0;
    for (const auto& item : cases) {
        const auto path = scratch / ("case" + std::to_string(index++) + ".csv");
        writeFile(path, item.content);
        for (const bool map : {false, true}) {
            const std::string message = errorOf(path.string(), TrajectoryCsvReader::defaultCapacity, map);
            EXPECT_EQ(message.rfind(path.string(), 0), 0u) << message;
            EXPECT_NE(message.find(item.message), std::string::npos) << message << (map ? " (mapped)" : "");
        }
    }
}

// Values may be kept non-finite; times never: a time of inf or nan has no
// place in the order of the samples, first row or later, however it is
// spelled and however the file is read.
TEST(TrajectoryCsvReader, TimeIsFiniteEvenWhereValuesNeedNotBe) {
    ScratchDirectory scratch;
    const char* times[] = {"inf", "-inf", "nan", "Infinity", "1e999"};
    int index = 0;
    for (const char* time : times) {
        for (const bool firstRow : {true, false}) {
            const auto path = scratch / ("time" + std::to_string(index++) + ".csv");
            writeFile(path, std::string("t,z,z1,z2,z3,z4,z5\n") + (firstRow ? "" : "0,0,0,0,0,0,0\n") + time +
                                ",0,0,0,0,0,0\n");
            for (const bool allowNonFinite : {false, true}) {
                for (const bool map : {false, true}) {
                    std::string message = "no error";
                    try {
                        readAll(path.string(), TrajectoryCsvReader::defaultCapacity, map, allowNonFinite);
                    } catch (const drive::UserError& error) {
                        message = error.what();
                    }
                    EXPECT_NE(message.find(firstRow ? ":2:1: " : ":3:1: "), std::string::npos)
                        << time << ": " << message;
                }
            }
        }
    }
}

TEST(TrajectoryCsvReader, RefusesALineLongerThanItsBuffer) {
    ScratchDirectory scratch;
    writeFile(scratch / "long.csv", "t,z,z1,z2,z3,z4,z5\n0," + std::string(300, '1') + ",0,0,0,0,0\n");
    EXPECT_NE(errorOf((scratch / "long.csv").string(), 128, false).find(":2: line longer than 128 bytes"),
              std::string::npos);
    // A mapped file has no such limit.
    EXPECT_EQ(errorOf((scratch / "long.csv").string(), 128, true), "no error");
}

// A number's own spelling may be copied to the output only when it reads back
// to exactly the value; inf and nan spellings are not.
TEST(TrajectoryCsvReader, OffersTheTextOfDecimalNumbersOnly) {
    ScratchDirectory scratch;
    writeFile(scratch / "text.csv",
              "t,z,z1,z2,z3,z4,z5\n 0 , 1.50 ,+2,-3e0,0.1000000000000000055511151231257827,4.,.5\n"
              "1,Infinity,0,0,0,0,0\n2,0,0,0,0,0,NaN\n");
    for (const bool map : {false, true}) {
        TrajectoryCsvReader reader((scratch / "text.csv").string(), 1024, map);
        reader.allowNonFinite(true);
        const auto batch = std::make_unique<drive::SampleBatch>();
        ASSERT_TRUE(reader.nextBatch(*batch));
        ASSERT_EQ(batch->size, 3u);
        ASSERT_TRUE(batch->hasText(0));
        const drive::SampleText expected = {
            "0", "1.50", "2", "-3e0", "0.1000000000000000055511151231257827", "4.", ".5"};
        EXPECT_EQ(batch->texts[0], expected);
        for (std::size_t column = 0; column < 6; ++column) {
            EXPECT_EQ(drive::parseNumber(expected[column + 1]), batch->inputs[0][column]);
        }
        EXPECT_FALSE(batch->hasText(1));
        EXPECT_FALSE(batch->hasText(2));
        EXPECT_EQ(batch->lines[2], 4u);
        EXPECT_FALSE(reader.nextBatch(*batch));
    }
}

}  // namespace
