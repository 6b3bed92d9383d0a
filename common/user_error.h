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

// A command line of the wrong shape: options that do not go together, or one
// that is missing. Reported like a UserError, with the exit status of bad
// usage.
class UsageError : public UserError {
public:
    using UserError::UserError;
};

// "text" in double quotes, with control characters shown as \xNN so that a
// message stays on one line whatever the user typed or the file held.
std::string inQuotes(std::string_view text);

// strerror for errno values, as one line.
std::string systemMessage(int errorNumber);

}  // namespace drive
