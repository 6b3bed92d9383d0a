/*
 * Builds a full set of drive parameters from an optional JSON file and a list of NAME=VALUE
 * assignments. The file is applied first and the assignments after it, so an assignment wins over
 * the file. Both steps write into the same DriveParameters and mark what they set in one bitset,
 * which loadParameters then asks for gaps; the plant's set starts as a copy of the block's and so
 * has none. Faults in the file are thrown as UserError, and assignments that cannot be read as
 * UsageError.
 */
#include "files/parameters_file.h"

#include <bitset>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "json_error_text.h"
#include "near_miss.h"
#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

std::string knownNames() {
    std::string list;
    for (std::string_view name : parameterNames) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

// "unknown parameter "r"; did you mean R? (the parameters are R, L, ...)"
std::string unknownParameter(const std::string& name) {
    const auto meant = nearMiss(name, std::vector<std::string>(parameterNames.begin(), parameterNames.end()));
    return "unknown parameter " + inQuotes(name) + (meant ? "; did you mean " + *meant + "?" : "") +
           " (the parameters are " + knownNames() + ")";
}

// `role` names the file in messages: "parameters", "plant parameters".
std::string readWholeFile(const std::string& path, const std::string& role) {
    const std::string prefix = "cannot read " + role + " " + inQuotes(path) + ": ";
    struct stat info {};
    // On Linux a folder can be opened for reading and fails only at the first read, so it is told
    // apart before the open. A failed stat is not reported here: the code goes on to the open.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw UserError(prefix + "it is a folder, not a JSON file");
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw UserError(prefix + systemMessage(errno));
    std::ostringstream content;
    content << stream.rdbuf();
    // An empty file inserts nothing, which sets the fail bit of `content` and not the bad bit of
    // `stream`. The function then returns an empty string, and the JSON parser is the one to
    // refuse it.
    if (stream.bad()) throw UserError(prefix + systemMessage(errno));
    return content.str();
}

std::string_view typeName(const nlohmann::json& value) {
    return value.type_name();
}

// nlohmann refuses a number too large for a double (error 406) without
// saying where it is or under which key. A second reading with a SAX
// handler that follows the keys finds both.
class OverflowLocator final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Each handler returns true to keep the parser going. The depth is 1 directly inside the
    // outermost object and grows with every object or array below it.
    bool start_object(std::size_t) override { return ++depth_, true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_, true; }
    bool end_array() override { return --depth_, true; }
    bool key(string_t& name) override {
        // Keys of nested objects are passed over, so key_ stays the name of the parameter being
        // read.
        if (depth_ == 1) key_ = name;
        return true;
    }
    // The parser calls this for a number out of range as well as for bad syntax. Returning false
    // ends the reading at the first such number, so the stored position, token and key belong
    // together.
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception&) override {
        position_ = position;
        token_ = token;
        atTopLevel_ = depth_ == 1;
        return false;
    }

    std::string describe(const std::string& text) const {
        std::size_t line = 1;
        std::size_t column = 1;
        // position_ is one past the number's last character.
        const std::size_t start = position_ >= token_.size() ? position_ - token_.size() : 0;
        for (std::size_t index = 0; index < start && index < text.size(); ++index) {
            if (text[index] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        const std::string where = "line " + std::to_string(line) + ", column " + std::to_string(column);
        const std::string what = (atTopLevel_ ? "parameter " + inQuotes(key_) : std::string("a number")) + " at " +
                                 where + ": " + token_ + " is out of the range of a double";
        return what;
    }

private:
    int depth_ = 0;
    std::string key_;
    std::size_t position_ = 0;
    std::string token_;
    bool atTopLevel_ = false;
};

// The values a JSON object file names, set in `parameters` and marked in
// `present`.
void applyParameterFile(const std::string& path, const std::string& role, DriveParameters& parameters,
                        std::bitset<parameterCount>& present) {
    // The text is kept whole because a number out of range makes it necessary to parse it a second
    // time.
    const std::string text = readWholeFile(path, role);
    // A key given twice would silently keep the last value; say so instead.
    std::bitset<parameterCount> seenKeys;
    std::optional<std::string> duplicate;
    // Runs during the parse, since the finished document holds each key once and can no longer
    // show a repeat. Depth 1 limits it to the outermost object's keys. Names without an index are
    // left to the loop below, which refuses them. Returning true keeps every value in the
    // document.
    const auto watchKeys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed.is_string()) {
            if (const auto index = parameterIndex(parsed.get_ref<const std::string&>())) {
                if (seenKeys.test(*index) && !duplicate) duplicate = parsed.get<std::string>();
                seenKeys.set(*index);
            }
        }
        return true;
    };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text, watchKeys);
    } catch (const nlohmann::json::parse_error& error) {
        throw UserError(path + ": " + withoutExceptionTag(error.what()));
    } catch (const nlohmann::json::out_of_range&) {
        // The exception does not tell where the number stands, so the locator reads the text again
        // and stops at it. The result of sax_parse is ignored because the handler ends that
        // reading with false on purpose.
        OverflowLocator locator;
        nlohmann::json::sax_parse(text, &locator);
        throw UserError(path + ": " + locator.describe(text));
    }
    if (!document.is_object()) {
        throw UserError(path + ": expected a JSON object of parameters, found " + std::string(typeName(document)));
    }
    // Thrown only after the parse, so a syntax error anywhere in the file is reported before a
    // repeated key.
    if (duplicate) throw UserError(path + ": parameter " + inQuotes(*duplicate) + " is given twice");
    for (const auto& [name, value] : document.items()) {
        const auto index = parameterIndex(name);
        if (!index) {
            throw UserError(path + ": " + unknownParameter(name));
        }
        // Integers and fractions both pass and are stored as doubles, so 2 becomes 2.0. A quoted
        // "2", null or true is refused.
        if (!value.is_number()) {
            throw UserError(path + ": parameter " + inQuotes(name) + " must be a number, found " +
                            std::string(typeName(value)));
        }
        parameters.byIndex(*index) = value.get<double>();
        present.set(*index);
    }
}

// NAME=VALUE assignments in order; `option` names them in messages. An
// assignment the command line cannot mean is a usage error: the user typed
// it wrong, whatever the parameters are.
void applyOverrides(const std::string& option, const std::vector<std::string>& overrides,
                    DriveParameters& parameters, std::bitset<parameterCount>& present) {
    for (const std::string& assignment : overrides) {
        // The first equals sign splits the assignment. R=1=2 gives the name R and the value text
        // 1=2, which is then left to the number check.
        const auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            throw UsageError(option + " " + inQuotes(assignment) + " is not NAME=VALUE; write it as " + option + " " +
                             assignment + "=VALUE");
        }
        const std::string name = assignment.substr(0, equals);
        const std::string valueText = assignment.substr(equals + 1);
        const auto index = parameterIndex(name);
        if (!index) {
            throw UsageError(option + " " + inQuotes(assignment) + ": " + unknownParameter(name));
        }
        const auto value = parseNumber(valueText);
        if (!value) {
            // A second equals sign suggests that several assignments were put in one argument:
            // R=1,L=2 leaves 1,L=2 as the value text, and the message then adds the advice to
            // repeat the option.
            const bool several = valueText.find('=') != std::string::npos;
            throw UsageError(option + " " + inQuotes(assignment) + ": " + inQuotes(valueText) + " is not a number" +
                             (several ? "; give each parameter its own " + option : ""));
        }
        // Unlike a key in the file, a name may be given again here: the later value replaces the
        // earlier one and the bit is simply set once more.
        parameters.byIndex(*index) = *value;
        present.set(*index);
    }
}

}  // namespace

DriveParameters loadParameters(const std::optional<std::string>& jsonPath,
                               const std::vector<std::string>& overrides) {
    DriveParameters parameters;
    std::bitset<parameterCount> present;
    // The file must come before the assignments, or its values would overwrite them.
    if (jsonPath) applyParameterFile(*jsonPath, "parameters", parameters, present);
    applyOverrides("--set", overrides, parameters, present);

    // A default value in `parameters` looks like any other number, so only the bitset can tell
    // that a parameter was never given. All missing names are gathered into one message.
    if (!present.all()) {
        std::string missing;
        for (std::size_t index = 0; index < parameterCount; ++index) {
            if (present.test(index)) continue;
            if (!missing.empty()) missing += ", ";
            missing += parameterNames[index];
        }
        const std::string where = jsonPath ? *jsonPath + ": " : std::string();
        // With 11 of 12 parameters set, count() + 1 equals parameterCount and the message says
        // "parameter"; with 10 set it says "parameters".
        throw UserError(where + "missing parameter" + (present.count() + 1 == parameterCount ? " " : "s ") +
                        missing + (jsonPath ? "" : " (give --params FILE or --set NAME=VALUE)"));
    }
    return parameters;
}

// Values that neither the file nor an assignment names stay equal to the block's. The bitset is
// filled because the shared helpers need one, but it is not checked: nothing can be missing from a
// copy.
DriveParameters loadPlantParameters(const DriveParameters& block, const std::optional<std::string>& jsonPath,
                                    const std::vector<std::string>& overrides) {
    DriveParameters plant = block;
    std::bitset<parameterCount> present;
    if (jsonPath) applyParameterFile(*jsonPath, "plant parameters", plant, present);
    applyOverrides("--plant-set", overrides, plant, present);
    return plant;
}

}  // namespace drive
