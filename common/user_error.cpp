/*
 * Makes the pieces of an error message: a quoted copy of some text, cut off after 60 bytes, and
 * the system's wording for an errno value.
 */
#include "user_error.h"

#include <cstdio>
#include <cstring>

namespace drive {

std::string inQuotes(std::string_view text) {
    constexpr std::size_t shownLimit = 60;
    std::string result = "\"";
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (index == shownLimit) {
            result += "...";
            break;
        }
        // As a plain signed char, a UTF-8 byte would be negative and be escaped like a control
        // character.
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            result += escaped;
        } else {
            result += static_cast<char>(byte);
        }
    }
    return result + "\"";
}

std::string systemMessage(int errorNumber) {
    return std::strerror(errorNumber);
}

}  // namespace drive
