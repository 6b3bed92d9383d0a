// A failed check ends the fuzz run with a readable reason; libFuzzer keeps
// the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// The loop wrapper makes the macro one statement, so it works after an if without braces. The
// condition runs once, and the message arguments run only on failure, so a caller may dereference
// there what the failed condition proves present.
#define FUZZ_CHECK(condition, ...)                                                     \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "check failed at %s:%d: %s\n  ", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::fprintf(stderr, __VA_ARGS__);                                         \
            std::fputc('\n', stderr);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (false)

namespace fuzz {
inline std::string quoted(const char* text) {
    // A null pointer is tested first because building a std::string from it is undefined.
    return text == nullptr ? std::string("(null)") : "\"" + std::string(text) + "\"";
}
}  // namespace fuzz
