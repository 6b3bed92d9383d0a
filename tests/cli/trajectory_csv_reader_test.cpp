/*
 * Checks the trajectory CSV reader by writing small tables to a scratch directory and reading them
 * back, comparing the samples, the spellings or the error text. Many inputs are read twice, once
 * through a buffer of a stated capacity and once as a mapped file, and both ways must give the
 * same outcome. Control usually runs through readAll, which drains a reader into a vector, or
 * through errorOf, which turns a refusal into its message. Tests that need a batch's texts, the
 * derivative check or the state after a failed construction drive the reader themselves, and must
 * set allowNonFinite before the first batch.
 */
#include <array>
#include <bit>
#include <cstdio>
#include <fstream>
#include <functional>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <unistd.h>
#include <utility>
#include <vector>

#include "number_text.h"
#include "rest_to_rest_move.h"
#include "program_runner.h"
#include "files/trajectory_csv_reader.h"
#include "user_error.h"

namespace {

using drive::TrajectoryCsvReader;
using drive::TrajectorySample;
using drive_test::ScratchDirectory;
using drive_test::writeFile;

// Non-finite values are accepted by default here, while errorOf passes false, so a test that
// expects inf or nan to be refused must go through errorOf or say so itself.
std::vector<TrajectorySample> readAll(const std::string& path, std::size_t capacity, bool map = false,
                                      bool allowNonFinite = true) {
    TrajectoryCsvReader reader(path, capacity, map);
    reader.allowNonFinite(allowNonFinite);
    std::vector<TrajectorySample> samples;
    // One batch on the heap serves the whole file. Its samples are copied out before the next
    // call, because nextBatch fills the same object again.
    const auto batch = std::make_unique<drive::SampleBatch>();
    while (reader.nextBatch(*batch)) {
        for (std::size_t k = 0; k < batch->size; ++k) samples.push_back(batch->sample(k));
    }
    return samples;
}

// The reader is built inside readAll, so a header refused by the constructor and a row refused by
// nextBatch both arrive here. Other exception types are not caught and fail the test that called.
std::string errorOf(const std::string& path, std::size_t capacity = TrajectoryCsvReader::defaultCapacity,
                    bool map = true) {
    try {
        readAll(path, capacity, map, false);
    } catch (const drive::UserError& error) {
        return error.what();
    }
    // This text is compared literally by the tests that expect success, so it must not change
    // alone.
    return "no error";
}

// A buffer much smaller than the file makes lines straddle every refill.
TEST(TrajectoryCsvReader, ReadsEveryBitAcrossBufferRefills) {
    ScratchDirectory scratch;
    // The fixed seed gives the same bit patterns on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::vector<TrajectorySample> written;
    std::string text = "t,z,z1,z2,z3,z4,z5\n";
    for (int row = 0; row < 500; ++row) {
        TrajectorySample sample;
        // Multiples of 0.125 are exact in binary, and the times rise strictly from -3 to 59.375,
        // as the reader demands.
        sample.t = row * 0.125 - 3.0;
        for (double& value : sample.z) {
            // Raw 64-bit patterns reach subnormals, huge values and both signs, which a uniform
            // distribution would hardly produce. NaN is drawn again because its payload bits would
            // not survive being written as text.
            do value = std::bit_cast<double>(random()); while (std::isnan(value));
        }
        written.push_back(sample);
        text += drive::numberText(sample.t);
        for (double value : sample.z) text.append(",").append(drive::numberText(value));
        text += "\n";
    }
    writeFile(scratch / "many.csv", text);
    // Even the smallest buffer has to hold the longest row with its newline, since a longer line
    // is refused rather than split.
    for (const std::size_t capacity : {std::size_t{256}, std::size_t{1000}, std::size_t{0}}) {
        // Capacity 0 stands for the mapped file.
        const auto samples = readAll((scratch / "many.csv").string(), capacity == 0 ? 64 : capacity, capacity == 0);
        // The size is asserted before the loop because written is indexed by the rows of samples;
        // a surplus row would read past its end.
        ASSERT_EQ(samples.size(), written.size()) << capacity;
        for (std::size_t row = 0; row < samples.size(); ++row) {
            ASSERT_EQ(samples[row].t, written[row].t);
            for (std::size_t column = 0; column < drive::trajectoryOrder; ++column) {
                // Bits are compared instead of values because 0.0 == -0.0 would hide a lost sign.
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
    // The file is 87 bytes long, so a buffer of 64 ends inside the row of 0.5 and the odd forms
    // are also met across a refill.
    const auto samples = readAll((scratch / "sheet.csv").string(), 64);
    // The blank line yields no sample, and the last row counts although no newline ends it.
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(readAll((scratch / "sheet.csv").string(), 64, true).size(), 3u);
    EXPECT_EQ(samples[0].z, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(samples[1].t, 0.5);
    EXPECT_TRUE(std::isinf(samples[1].z[0]) && samples[1].z[0] > 0);
    EXPECT_TRUE(std::isinf(samples[1].z[1]) && samples[1].z[1] < 0);
    EXPECT_TRUE(std::isnan(samples[1].z[2]));
    // The sign bit is asked for because -0 compares equal to 0.
    EXPECT_TRUE(std::signbit(samples[1].z[5]));
    EXPECT_EQ(samples[2].t, 1.0);
}

// Tables as they come: columns found by name in any order, fields the
// trajectory does not use passed over (the program's own output reads back),
// names in quotes, # comments and blank lines anywhere.
TEST(TrajectoryCsvReader, FindsTheColumnsByName) {
    ScratchDirectory scratch;
    // Each table below spells this same sample at t = 0, so one expected value serves them all,
    // whatever the column order.
    const std::array<double, 6> z{1, 2, 3, 4, 5, 6};
    const char* tables[] = {
        "z5,z4,z3,z2,z1,z,t\n6,5,4,3,2,1,0\n",
        "t,z,z1,z2,z3,z4,z5,V,x,I,omega,error\n0,1,2,3,4,5,6,-16,1,0.5,nan,inf\n",
        "t,label,z,z1,z2,z3,z4,z5\n0, start of the move ,1,2,3,4,5,6\n",
        "\"t\", \"z\" ,\"z1\",\"z2\",\"z3\",\"z4\",\"z5\",\"a \"\"b\"\"\"\r\n0,1,2,3,4,5,6,\r\n",
        "# written by hand\n\n t,z,z1,z2,z3,z4,z5\n# the start\n0,1,2,3,4,5,6\n  # indented\n\n",
    };
    int index = 0;
    for (const char* table : tables) {
        const auto path = scratch / ("table" + std::to_string(index++) + ".csv");
        writeFile(path, table);
        for (const bool map : {false, true}) {
            // Non-finite values are refused here, yet the table with nan under omega and inf under
            // error must pass: the rule covers the trajectory's own columns, not the ones passed
            // over.
            const auto samples = readAll(path.string(), 256, map, false);
            ASSERT_EQ(samples.size(), 1u) << table;
            EXPECT_EQ(samples[0].t, 0.0) << table;
            EXPECT_EQ(samples[0].z, z) << table;
        }
    }
}

// The built-in move as a table of `step`, spelt with `digits` after the
// point (0: every digit), with `fault` applied to each row (its index and
// values).
std::string moveTable(double step, int digits,
                      const std::function<void(int, std::array<double, 6>&)>& fault = [](int, auto&) {}) {
    const drive::RestToRestMove move(0, 1, 1);
    std::string text = "t,z,z1,z2,z3,z4,z5\n";
    // The small allowance keeps the row at t = 1 should row * step round to just above 1. A step
    // of 0.001 gives rows 0 to 1000, and 0.25 gives five rows.
    for (int row = 0; row * step <= 1.0 + 1e-12; ++row) {
        const double t = row * step;
        auto z = move.at(t);
        // The values are altered before they are spelt, and t is left alone, so the table stays
        // well formed and only its derivatives can disagree.
        fault(row, z);
        text += drive::numberText(t);
        for (double value : z) {
            char rounded[64];
            std::snprintf(rounded, sizeof rounded, "%.*f", digits, value);
            // With digits 0 the snprintf result, which would be a whole number, is dropped in
            // favour of numberText.
            text.append(",").append(digits == 0 ? drive::numberText(value) : std::string(rounded));
        }
        text += "\n";
    }
    return text;
}

// Derivative columns that do not fit their z are found at the row where they
// first go wrong, named, and not confused with coarse sampling or rounding.
TEST(TrajectoryCsvReader, FindsDerivativesThatDoNotFit) {
    ScratchDirectory scratch;
    // The expected texts are beginnings of the message. In the jump case 50 is added to z3 from
    // row 400 on, so only the interval ending there disagrees: z3 changes by the move's own
    // -0.8454 plus 50, which is 49.1546, while z4 still integrates to -0.845389.
    const struct {
        const char* name;
        std::string table;
        const char* misfit;  // empty: none
    } cases[] = {
        {"fine", moveTable(0.001, 0), ""},
        {"coarse", moveTable(0.25, 0), ""},
        {"rounded", moveTable(0.001, 6), ""},
        {"z1 in mm/s", moveTable(0.001, 0, [](int, auto& z) { z[1] *= 1000; }), "z1 does not fit z: "},
        {"z in mm", moveTable(0.001, 0, [](int, auto& z) { z[0] *= 1000; }), "z does not fit z1: "},
        {"z3 jumps at row 400", moveTable(0.001, 0, [](int row, auto& z) { z[3] += row >= 400 ? 50 : 0; }),
         "z3 does not fit z4: between t = 0.399 and t = 0.4 z3 changes by 49.1546, but z4 integrates to -0.845389"},
        {"z2 in degrees", moveTable(0.001, 0, [](int, auto& z) { z[2] *= 57.3; }), "z2 does not fit z1: "},
        // One row wrong: named, whether its value is the integrated column or the derivative.
        {"z4 off at row 400", moveTable(0.001, 0, [](int row, auto& z) { z[4] += row == 400 ? 500 : 0; }),
         "z4 on this row (t = 0.4) does not fit the rows on either side, which fit each other: z4 changes by "},
        {"z1 off at row 400", moveTable(0.001, 0, [](int row, auto& z) { z[1] *= row == 400 ? 1.2 : 1; }),
         "z1 on this row (t = 0.4) does not fit the rows on either side"},
        {"z off at row 400", moveTable(0.001, 0, [](int row, auto& z) { z[0] -= row == 400 ? 0.01 : 0; }),
         "z on this row (t = 0.4) does not fit the rows on either side"},
    };
    int index = 0;
    for (const auto& item : cases) {
        const auto path = scratch / ("fit" + std::to_string(index++) + ".csv");
        writeFile(path, item.table);
        for (const bool map : {false, true}) {
            TrajectoryCsvReader reader(path.string(), 4096, map);
            const auto batch = std::make_unique<drive::SampleBatch>();
            // The batches are discarded; the file is read to its end so that the answer asked for
            // afterwards covers all the rows.
            while (reader.nextBatch(*batch)) {
            }
            const auto misfit = reader.derivativeMisfit();
            if (std::string(item.misfit).empty()) {
                // The streamed text is evaluated only when the expectation fails, so misfit is not
                // dereferenced while it is empty.
                EXPECT_FALSE(misfit) << item.name << ": " << drive::misfitText(*misfit);
                continue;
            }
            ASSERT_TRUE(misfit) << item.name;
            // rfind with start position 0 can match only at the beginning, which makes this a
            // prefix test.
            EXPECT_EQ(drive::misfitText(*misfit).rfind(item.misfit, 0), 0u) << item.name << ": " << drive::misfitText(*misfit);
        }
    }
    // The jump's row, by its line.
    writeFile(scratch / "jump.csv", cases[5].table);
    TrajectoryCsvReader reader((scratch / "jump.csv").string());
    const auto batch = std::make_unique<drive::SampleBatch>();
    while (reader.nextBatch(*batch)) {
    }
    ASSERT_TRUE(reader.derivativeMisfit());
    EXPECT_EQ(reader.derivativeMisfit()->line, 402u);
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
        {"t,z,z1,z2,z3,z4\n", ":1: no column z5 in the header \"t,z,z1,z2,z3,z4\"; a trajectory has the columns "
                               "t,z,z1,z2,z3,z4,z5, in any order"},
        {"# by hand\ntime,z,z1,z2,z3,z4,Z5\n", ":2: no columns t, z5 in the header"},
        {"t,z,z1,z2,z1,z3,z4,z5\n", ":1: column z1 appears twice in the header (fields 3 and 5)"},
        {"", ": the file is empty"},
        {"# only\n\n# comments\n", ": no header, only comments"},
        {"z,t,z1,z2,z3,z4,z5\n0,1,0,0,0,0,0\n0, 0.5,0,0,0,0,0\n", ":3:4: time 0.5 does not increase"},
        {"t,V,z,z1,z2,z3,z4,z5\n0,0,0,0,0,0,0\n", ":2: expected 8 fields, found 7"},
        {"t,V,z,z1,z2,z3,z4,z5\n0,1,2,3,4,5,6,7,8\n", ":2: expected 8 fields, found 9"},
        {"t,V,z,z1,z2,z3,z4,z5\n0,1,2,3,x,5,6,7\n", ":2:9: \"x\" is not a number (column z2)"},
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
            // The message must open with the path, which a caller reading several files needs; the
            // rest is searched for as a substring, so a case may leave off the end.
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
                    // Neither expected position occurs in this text, so a reader that accepts the
                    // time fails the check.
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
    // 300 ones are about 1.1e299, still within a double, so the length of the line is the only
    // thing to refuse and the mapped read at the end can succeed.
    writeFile(scratch / "long.csv", "t,z,z1,z2,z3,z4,z5\n0," + std::string(300, '1') + ",0,0,0,0,0\n");
    EXPECT_NE(errorOf((scratch / "long.csv").string(), 128, false).find(":2: line longer than 127 bytes"),
              std::string::npos);
    // The limit the message states, to the byte: the line and its newline fill the buffer.
    for (const std::size_t length : {std::size_t{127}, std::size_t{128}}) {
        // The other characters of the row, "0," and ",0,0,0,0,0", take 12 bytes. For 127 that
        // leaves 115 ones, and with the newline the line is exactly 128 bytes.
        const std::string row = "0," + std::string(length - 12, '1') + ",0,0,0,0,0";
        ASSERT_EQ(row.size(), length);
        writeFile(scratch / "edge.csv", "t,z,z1,z2,z3,z4,z5\n" + row + "\n");
        const std::string outcome = errorOf((scratch / "edge.csv").string(), 128, false);
        if (length == 127) {
            EXPECT_EQ(outcome, "no error");
        } else {
            EXPECT_NE(outcome.find(":2: line longer than 127 bytes"), std::string::npos) << outcome;
        }
    }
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
        // Without this the reader would refuse the rows with Infinity and NaN before their missing
        // text could be checked.
        reader.allowNonFinite(true);
        const auto batch = std::make_unique<drive::SampleBatch>();
        ASSERT_TRUE(reader.nextBatch(*batch));
        ASSERT_EQ(batch->size, 3u);
        ASSERT_TRUE(batch->hasText(0));
        // Blanks around a field and a leading plus are dropped; otherwise the spelling is kept,
        // even the long one that reads back as plain 0.1.
        const drive::SampleText expected = {
            "0", "1.50", "2", "-3e0", "0.1000000000000000055511151231257827", "4.", ".5"};
        EXPECT_EQ(batch->texts[0], expected);
        for (std::size_t column = 0; column < 6; ++column) {
            // The texts start with the time, so the text of input column 0 is at index 1.
            EXPECT_EQ(drive::parseNumber(expected[column + 1]), batch->inputs[0][column]);
        }
        // One non-finite field takes the text away from the whole row, though its other fields are
        // ordinary decimals.
        EXPECT_FALSE(batch->hasText(1));
        EXPECT_FALSE(batch->hasText(2));
        EXPECT_EQ(batch->lines[2], 4u);
        EXPECT_FALSE(reader.nextBatch(*batch));
    }
}


// The lowest descriptor number that is free now.
int lowestFreeDescriptor() {
    // dup returns the lowest unused number, so a descriptor left open in between makes a later
    // probe return a higher one.
    const int probe = ::dup(STDERR_FILENO);
    ::close(probe);
    return probe;
}

// A mapping outlives the closing of its descriptor, so the descriptor probe cannot see it. Linux
// lists the path of each mapped file in /proc/self/maps, and a substring search finds it.
bool mappedNow(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(path) != std::string::npos) return true;
    }
    return false;
}

// A reader that refuses the file's header is never made, so nothing it had
// opened or mapped may outlive the refusal: a caller that goes on (the
// Python package, a script trying file after file) would run out of
// descriptors.
TEST(TrajectoryCsvReader, LeavesNothingOpenWhenItRefusesTheHeader) {
    ScratchDirectory scratch;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.csv", ""},
        {"comments.csv", "# nothing but this\n"},
        {"missing.csv", "t,z,z1,z2,z3,z4\n0,0,0,0,0,0\n"},
        {"twice.csv", "t,z,z1,z2,z3,z4,z5,t\n0,0,0,0,0,0,0,0\n"}};
    for (const auto& [name, content] : files) {
        const std::string path = (scratch / name).string();
        writeFile(path, content);
        for (const bool map : {false, true}) {
            // The probe is taken just before construction, so the comparison sees only what the
            // failed constructor left behind.
            const int before = lowestFreeDescriptor();
            EXPECT_THROW(TrajectoryCsvReader(path, 1024, map), drive::UserError) << name;
            EXPECT_EQ(lowestFreeDescriptor(), before) << name << (map ? " mapped" : " read");
            EXPECT_FALSE(mappedNow(path)) << name;
        }
    }
}

}  // namespace
