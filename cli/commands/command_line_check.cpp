#include "commands/command_line_check.h"

#include <map>
#include <optional>

#include "commands/near_miss.h"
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
        for (const CLI::App* other : program->get_subcommands([](const CLI::App*) { return true; })) {
            if (other != &command && other->get_option_no_throw(name) != nullptr) owners.push_back(other->get_name());
        }
    }
    if (!owners.empty()) throw UsageError(name + " is an option of " + joinedNames(owners) + ", not of " + command.get_name());
    if (const auto meant = nearMiss(name, optionNames(command))) throw UsageError(notOurs + "; did you mean " + *meant + "?");
    throw UsageError(notOurs);
}

// NAME=VALUE and NAME=PCT% need their '=': `--set R 3` is a value of the
// wrong form, not a stray "3".
void requireForm(const CLI::Option& option, const std::string& typed, const std::string& value) {
    const std::string form = option.get_type_name();
    const auto equals = form.find('=');
    if (equals == std::string::npos || value.find('=') != std::string::npos) return;
    throw UsageError(typed + " " + inQuotes(value) + " is not " + form + "; write it as " + typed + " " + value +
                     form.substr(equals));
}

std::string valueCount(std::size_t count) {
    return count == 1 ? "1 value" : std::to_string(count) + " values";
}

}  // namespace

bool asksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (isHelp(argument)) return true;
    }
    return false;
}

void checkCommandLine(const CLI::App& command, const std::vector<std::string>& arguments) {
    std::map<const CLI::Option*, std::string> given;  // the options seen, as first typed
    // The option whose values came last, to say what a stray value follows.
    const CLI::Option* lastOption = nullptr;
    std::string lastTyped;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        const auto token = asOption(argument);
        if (!token) {
            if (lastOption == nullptr) {
                throw UsageError("unexpected " + inQuotes(argument) + ": " + command.get_name() +
                                 " takes options only");
            }
            const std::size_t count = valuesPerOccurrence(*lastOption);
            throw UsageError("unexpected " + inQuotes(argument) + " after " + lastTyped +
                             (count == 0 ? ", which takes no value"
                                         : ", which takes " + valueCount(count) + ", " +
                                               lastOption->get_type_name()));
        }
        const CLI::Option* option = command.get_option_no_throw(token->name);
        if (option == nullptr) refuseUnknownOption(command, token->name);
        if (const auto earlier = given.find(option); earlier != given.end() && !isRepeatable(*option)) {
            const std::string again = token->name == earlier->second ? "" : " (as " + token->name + ")";
            throw UsageError(earlier->second + " is given twice" + again + "; give it once");
        }
        given.emplace(option, token->name);

        const std::size_t count = valuesPerOccurrence(*option);
        if (count == 0 && token->inlineValue) {
            throw UsageError(token->name + " takes no value, but is given " + inQuotes(*token->inlineValue));
        }
        std::vector<std::string> values;
        if (token->inlineValue) values.push_back(*token->inlineValue);
        while (values.size() < count && at + 1 < arguments.size() && !asOption(arguments[at + 1])) {
            values.push_back(arguments[++at]);
        }
        if (values.size() < count) {
            std::string found = values.empty() ? "none" : std::to_string(values.size());
            throw UsageError(token->name + " needs " + valueCount(count) + ", " + option->get_type_name() +
                             "; found " + found);
        }
        for (const std::string& value : values) requireForm(*option, token->name, value);
        lastOption = option;
        lastTyped = token->name;
    }
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_required() && given.count(option) == 0) {
            throw UsageError(displayName(*option) + " " + option->get_type_name() + " is required");
        }
    }
}

}  // namespace drive
