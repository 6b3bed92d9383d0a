// The program's own ways with numbers against the standard library's that
// they stand in for: readNumber must read any text as std::from_chars does
// (value, end and error), and writeNumber must write any double's bits as
// std::to_chars does.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "number_reading.h"
#include "number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    double ours = -1.5;
    double theirs = -1.5;
    const auto read = drive::readNumber(text, text + size, ours);
    const auto expected = std::from_chars(text, text + size, theirs);
    const std::string input(text, size);
    FUZZ_CHECK(read.ec == expected.ec, "error differs for %s", input.c_str());
    FUZZ_CHECK(read.ptr == expected.ptr, "end differs for %s", input.c_str());
    FUZZ_CHECK(std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(theirs),
               "value differs for %s", input.c_str());

    if (size >= sizeof(double)) {
        double value = 0.0;
        std::memcpy(&value, data, sizeof value);
        if (!std::isnan(value)) {
            char written[drive::maxNumberChars];
            char standard[drive::maxNumberChars];
            const std::string mine(written, drive::writeNumber(written, value));
            const std::string reference(standard, std::to_chars(standard, standard + sizeof standard, value).ptr);
            FUZZ_CHECK(mine == reference, "%s written as %s", reference.c_str(), mine.c_str());
        }
    }
    return 0;
}
