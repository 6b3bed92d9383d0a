// A JSON library's exception message without its "[json.exception.parse_error.101] "
// tag; what remains says "parse error at line L, column C: ...", which is
// what a user needs to find the mistake in the file.
#pragma once

#include <string>
#include <string_view>

namespace drive {

inline std::string withoutExceptionTag(const char* what) {
    std::string_view text = what;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

}  // namespace drive
