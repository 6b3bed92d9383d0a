/*
 * Walks a command's arguments as typed against its CLI11 option definitions and throws a
 * UsageError, worded for the case, at the first one that does not fit. checkCommandLine runs a
 * single CommandLineReading: readAll moves an index over the arguments, asOption splits each into
 * name and attached value, readOption looks the name up, and takeValues moves the same index past
 * the values that belong to it. Required options are looked for only after the whole line has been
 * read. Values are checked for their number and their NAME=VALUE form, not for their content.
 */
#include "commands/command_line_check.h"
#include <algorithm>
#include <cctype>

#include <map>
#include <optional>

#include "near_miss.h"
#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

// An option as typed: `--name`, `--name=value`, `-o` or `-oVALUE`. A number
// such as -0.5 is a value, not an option.
struct OptionToken {
    std::string name;
    std::optional<std::string> inlineValue;
};

bool isHelp(const std::string& token) {
    return token == "-h" || token == "--help";
}

// A lone "-" is too short to be an option, so it can stand as a value. Only the first '=' splits a
// long option: "--set=R=3" gives "--set" and "R=3", and "--set=" gives an empty value, which is
// not the same as none.
std::optional<OptionToken> asOption(const std::string& token) {
    if (token.size() < 2 || token.front() != '-' || parseNumber(token)) return std::nullopt;
    if (token[1] == '-') {
        const auto equals = token.find('=');
        if (equals == std::string::npos) return OptionToken{token, std::nullopt};
        return OptionToken{token.substr(0, equals), token.substr(equals + 1)};
    }
    if (token.size() == 2) return OptionToken{token, std::nullopt};
    return OptionToken{token.substr(0, 2), token.substr(2)};
}

std::string displayName(const CLI::Option& option) {
    return option.get_name(false, false);
}

// How many values one occurrence of the option takes: 0 for a flag, 3 for
// --move FROM TO DURATION, 1 for the rest.
std::size_t valuesPerOccurrence(const CLI::Option& option) {
    return static_cast<std::size_t>(std::max(option.get_items_expected_min(), 0));
}

// A flag may come any number of times. Another option may be repeated only if it accepts more
// values in all than one occurrence takes: with 3 at least and 3 at most, 3 > 3 is false and a
// second one is refused.
bool isRepeatable(const CLI::Option& option) {
    return valuesPerOccurrence(option) == 0 ||
           option.get_items_expected_max() > static_cast<int>(valuesPerOccurrence(option));
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) text += index + 1 == names.size() ? " and " : ", ";
        text += names[index];
    }
    return text;
}

std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

[[noreturn]] void refuseUnknownOption(const CLI::App& command, const std::string& name) {
    const std::string notOurs = name + " is not an option of " + command.get_name();
    std::vector<std::string> owners;
    if (const CLI::App* program = command.get_parent()) {
        if (program->get_option_no_throw(name) != nullptr) {
            throw UsageError(name + " is an option of drive-voltage itself, given before any command: drive-voltage " +
                             name);
        }
        // The filter that accepts everything is needed: without a filter CLI11 lists only the
        // subcommands already parsed.
        for (const CLI::App* other : program->get_subcommands([](const CLI::App*) { return true; })) {
            if (other != &command && other->get_option_no_throw(name) != nullptr) owners.push_back(other->get_name());
        }
    }
    if (!owners.empty()) throw UsageError(name + " is an option of " + joinedNames(owners) + ", not of " + command.get_name());
    if (const auto meant = nearMiss(name, optionNames(command))) throw UsageError(notOurs + "; did you mean " + *meant + "?");
    throw UsageError(notOurs);
}

// NAME=VALUE and NAME=PCT% need their '=': `--set R 3` is a value of the
// wrong form, not a stray "3". Where the form's name is written out
// (voltage=V) what was typed is the value.
void requireForm(const CLI::Option& option, const std::string& typed, const std::string& value) {
    const std::string form = option.get_type_name();
    const auto equals = form.find('=');
    if (equals == std::string::npos || value.find('=') != std::string::npos) return;
    const std::string name = form.substr(0, equals);
    const bool nameWrittenOut =
        std::none_of(name.begin(), name.end(), [](unsigned char letter) { return std::isupper(letter); });
    // For the form NAME=VALUE the typed "R" is taken as the name, and the advice is "R" +
    // "=VALUE". For voltage=V, whose name has no capital, a typed "24" is taken as the value, and
    // the advice is "voltage=24".
    throw UsageError(typed + " " + inQuotes(value) + " is not " + form + "; write it as " + typed + " " +
                     (nameWrittenOut ? name + "=" + value : value + form.substr(equals)));
}

std::string valueCount(std::size_t count) {
    return count == 1 ? "1 value" : std::to_string(count) + " values";
}

}  // namespace

bool asksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Stops where readAll would refuse the line, so a help option after "--" does not count.
        if (argument == "--") return false;
        if (isHelp(argument)) return true;
    }
    return false;
}

namespace {

// One pass over the arguments, option by option.
class CommandLineReading {
public:
    CommandLineReading(const CLI::App& command, std::vector<std::string> arguments)
        : command_(command), arguments_(std::move(arguments)) {}

    void readAll() {
        for (at_ = 0; at_ < arguments_.size(); ++at_) {
            // A copy, not a reference: readOption may insert into arguments_, which can move its
            // elements.
            const std::string argument = arguments_[at_];
            if (argument == "--") {
                throw UsageError("nothing may follow \"--\": " + command_.get_name() + " has options only");
            }
            const auto token = asOption(argument);
            if (!token) refuseStray(argument);
            readOption(*token, argument[1] != '-');
        }
        requireTheRequired();
    }

private:
    void readOption(const OptionToken& token, bool isShort) {
        const CLI::Option* option = command_.get_option_no_throw(token.name);
        if (option == nullptr) refuseUnknownOption(command_, token.name);
        // Keyed by the option, not its spelling, so a short and a long name count as the same one.
        // The first spelling is kept: "-o a --output b" is reported as "-o is given twice (as
        // --output)".
        if (const auto earlier = given_.find(option); earlier != given_.end() && !isRepeatable(*option)) {
            const std::string again = token.name == earlier->second ? "" : " (as " + token.name + ")";
            throw UsageError(earlier->second + " is given twice" + again + "; give it once");
        }
        given_.emplace(option, token.name);
        last_ = option;
        lastTyped_ = token.name;

        const std::size_t count = valuesPerOccurrence(*option);
        if (count == 0 && token.inlineValue) {
            // -qo FILE: short flags written together, as the parser takes them.
            if (isShort) {
                // "-qo" was split into "-q" and "o"; "-o" now goes in right after the current
                // place, so the loop in readAll reads it next and FILE follows as its value.
                arguments_.insert(arguments_.begin() + static_cast<std::ptrdiff_t>(at_) + 1, "-" + *token.inlineValue);
                return;
            }
            throw UsageError(token.name + " takes no value, but is given " + inQuotes(*token.inlineValue));
        }
        for (const std::string& value : takeValues(token, *option, count)) requireForm(*option, token.name, value);
    }

    std::vector<std::string> takeValues(const OptionToken& token, const CLI::Option& option, std::size_t count) {
        std::vector<std::string> values;
        if (token.inlineValue) values.push_back(*token.inlineValue);
        // An attached value counts as the first, so "--move=0 0.1 1.2" is complete. The next
        // option ends the search: "--move 0 0.1 --csv f" finds 2 of 3 values and is refused, while
        // -0.5 is taken as a number. A value beyond the count stays for readAll, which refuses it
        // as stray.
        while (values.size() < count && at_ + 1 < arguments_.size() && !asOption(arguments_[at_ + 1])) {
            values.push_back(arguments_[++at_]);
        }
        if (values.size() < count) {
            const std::string found = values.empty() ? "none" : std::to_string(values.size());
            throw UsageError(token.name + " needs " + valueCount(count) + ", " + option.get_type_name() + "; found " +
                             found);
        }
        return values;
    }

    // A value that no option takes, said after what it follows.
    [[noreturn]] void refuseStray(const std::string& argument) const {
        if (last_ == nullptr) {
            throw UsageError("unexpected " + inQuotes(argument) + ": " + command_.get_name() + " takes options only");
        }
        const std::size_t count = valuesPerOccurrence(*last_);
        throw UsageError("unexpected " + inQuotes(argument) + " after " + lastTyped_ +
                         (count == 0 ? ", which takes no value"
                                     : ", which takes " + valueCount(count) + ", " + last_->get_type_name()));
    }

    void requireTheRequired() const {
        for (const CLI::Option* option : command_.get_options()) {
            if (option->get_required() && given_.count(option) == 0) {
                throw UsageError(displayName(*option) + " " + option->get_type_name() + " is required");
            }
        }
    }

    const CLI::App& command_;
    std::vector<std::string> arguments_;
    std::size_t at_ = 0;
    std::map<const CLI::Option*, std::string> given_;  // the options seen, as first typed
    const CLI::Option* last_ = nullptr;                // the option read last, and as typed
    std::string lastTyped_;
};

}  // namespace

void checkCommandLine(const CLI::App& command, const std::vector<std::string>& arguments) {
    CommandLineReading(command, arguments).readAll();
}

}  // namespace drive
