// A mistake the user can correct. Its text is one line that says what went
// wrong and where (file, line, column, option or parameter name); the program
// prints it and exits non-zero instead of crashing or leaving output behind.
#pragma once

#include <stdexcept>
#include <string>

namespace drive {

class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "text" in double quotes, with control characters shown as \xNN so that a
// message stays on one line whatever the user typed or the file held.
std::string inQuotes(std::string_view text);

// strerror for errno values, as one line.
std::string systemMessage(int errorNumber);

}  // namespace drive
