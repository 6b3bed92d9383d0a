/*
 * Turns a JSON file into a MotionProfile, with messages that lead back to the place in the file.
 * The text is read whole, then parsed while a callback watches for repeated keys, which the
 * finished document can no longer show. ProfileReader next checks the shape, the known keys and
 * the single values, and leaves the rules on the profile as a whole to the MotionProfile
 * constructor. Its failures go through one function that puts the path in front.
 */
#include "motion_profile_file.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "json_error_text.h"
#include "user_error.h"

namespace drive {
namespace {

using Json = nlohmann::json;

std::string readWholeFile(const std::string& path) {
    const std::string prefix = "cannot read profile " + inQuotes(path) + ": ";
    struct stat info {};
    // On Linux a stream can open a folder and fail only on reading, so a folder is caught before
    // that. When stat itself fails, nothing is reported here and the open below gives the reason.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw UserError(prefix + "it is a folder, not a JSON file");
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw UserError(prefix + systemMessage(errno));
    std::ostringstream content;
    // An empty file marks only content as failed, not stream, so it goes on as empty text and the
    // parser refuses it.
    content << stream.rdbuf();
    if (stream.bad()) throw UserError(prefix + systemMessage(errno));
    return content.str();
}

// The first key given twice in one object, with where that object is
// ("segments[1]", or empty at the top), found while the text is parsed: the
// parsed document keeps only the last of the two.
class DuplicateKeyWatch {
public:
    bool operator()(int, Json::parse_event_t event, const Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                // Counted before the push, while the enclosing container is still the innermost
                // one: the new object or array is an element of that one, not of itself.
                countElement();
                open_.push_back(Container{event == Json::parse_event_t::array_start, 0, {}, {}});
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!open_.empty()) open_.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_.empty() && parsed.is_string()) {
                    Container& object = open_.back();
                    object.key = parsed.get<std::string>();
                    // insert reports false for a key already in this object. The place is worked
                    // out at once, because open_ describes it only while the object is still being
                    // parsed.
                    if (!object.keys.insert(object.key).second && !found_) found_ = Found{where(), object.key};
                }
                break;
            case Json::parse_event_t::value:
                countElement();
                break;
        }
        // True tells the parser to keep what it has just read, so the watch observes without
        // filtering anything out.
        return true;
    }

    struct Found {
        std::string where;
        std::string key;
    };
    const std::optional<Found>& found() const { return found_; }

private:
    struct Container {
        bool array;
        // Elements begun so far, counted for arrays only.
        std::size_t elements;
        // The key read last, under which any container now open inside this object lies.
        std::string key;
        std::set<std::string> keys;
    };

    void countElement() {
        if (!open_.empty() && open_.back().array) ++open_.back().elements;
    }

    // The path to the innermost open object, as the reader's messages name it.
    std::string where() const {
        std::string path;
        // The innermost object is left out, since its own key is the one being reported. For a
        // second "to" in the second segment, the outer object gives "segments" and the array, with
        // two elements begun, gives "[1]".
        for (std::size_t index = 0; index + 1 < open_.size(); ++index) {
            const Container& container = open_[index];
            if (container.array) {
                path.append("[").append(std::to_string(container.elements - 1)).append("]");
            } else {
                path.append(container.key);
            }
        }
        return path;
    }

    std::vector<Container> open_;
    std::optional<Found> found_;
};

class ProfileReader {
public:
    explicit ProfileReader(const std::string& path) : path_(path) {}

    MotionProfile read(const std::string& text) const {
        Json document;
        DuplicateKeyWatch duplicates;
        try {
            // The parser takes its callback by value; std::ref makes it work on this very object,
            // so that found() below sees the result.
            document = Json::parse(text, std::ref(duplicates));
        } catch (const Json::exception& error) {
            fail("", withoutExceptionTag(error.what()));
        }
        if (const auto& twice = duplicates.found()) fail(twice->where, inQuotes(twice->key) + " is given twice");
        if (!document.is_object()) fail("", "expected a JSON object with \"start\" and \"segments\"");
        refuseOthers(document, {"start", "segments", "repeat"}, "");
        if (!document.contains("start")) fail("", "\"start\", the profile's first position, is missing");
        if (!document.contains("segments")) fail("", "\"segments\", the list of moves and dwells, is missing");
        const double start = number(document["start"], "\"start\"");
        const Json& list = document["segments"];
        if (!list.is_array() || list.empty()) fail("\"segments\"", "expected a list of at least one segment");
        std::vector<ProfileSegment> segments;
        for (std::size_t index = 0; index < list.size(); ++index) segments.push_back(segment(list[index], index));
        std::uint64_t repeat = 1;
        if (document.contains("repeat")) {
            const Json& value = document["repeat"];
            // Only a literal without sign, fraction or exponent counts as unsigned here, so -1,
            // 2.5 and even 2.0 are refused, as is 0.
            if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0) {
                fail("\"repeat\"", "expected a whole number of cycles, at least 1, not " + value.dump());
            }
            repeat = value.get<std::uint64_t>();
        }
        try {
            return MotionProfile(start, std::move(segments), repeat);
        } catch (const UserError& error) {
            // The constructor's messages may name a segment but not the file, so the path is added
            // here.
            fail("", error.what());
        }
    }

private:
    // Being noreturn, it lets callers go on as if the check had passed, and lets read end in a
    // catch without a return value.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw UserError(path_ + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    void refuseOthers(const Json& object, std::initializer_list<const char*> known, const std::string& where) const {
        for (const auto& [key, value] : object.items()) {
            bool isKnown = false;
            for (const char* name : known) isKnown = isKnown || key == name;
            if (!isKnown) fail(where, "unknown key " + inQuotes(key));
        }
    }

    double number(const Json& value, const std::string& where) const {
        if (!value.is_number()) fail(where, "expected a number, not " + std::string(value.type_name()));
        const double number = value.get<double>();
        if (!std::isfinite(number)) fail(where, "expected a finite number");
        return number;
    }

    ProfileSegment segment(const Json& item, std::size_t index) const {
        const std::string where = "segments[" + std::to_string(index) + "]";
        if (!item.is_object()) fail(where, "expected {\"to\": X, \"duration\": T} or {\"dwell\": T}");
        // The presence of "dwell" alone decides the kind, so a segment with both "dwell" and "to"
        // fails with "to" as the unknown key.
        if (item.contains("dwell")) {
            refuseOthers(item, {"dwell"}, where);
            return ProfileSegment::dwell(duration(item["dwell"], where + ": \"dwell\""));
        }
        refuseOthers(item, {"to", "duration"}, where);
        // Checked after the unknown keys, so a misspelt "duration" is reported by the name it was
        // given rather than as missing.
        if (!item.contains("to") || !item.contains("duration")) {
            fail(where, "a move needs both \"to\" and \"duration\" (or is it a {\"dwell\": T}?)");
        }
        return ProfileSegment::move(number(item["to"], where + ": \"to\""),
                                    duration(item["duration"], where + ": \"duration\""));
    }

    double duration(const Json& value, const std::string& where) const {
        const double seconds = number(value, where);
        // Checked here as well as in MotionProfile, because only here can the message name the
        // key.
        if (!(seconds > 0.0)) fail(where, "the duration must be positive");
        return seconds;
    }

    // Held by reference: the caller's string must outlive the reader.
    const std::string& path_;
};

}  // namespace

MotionProfile parseMotionProfile(const std::string& text, const std::string& path) {
    return ProfileReader(path).read(text);
}

MotionProfile readMotionProfile(const std::string& path) {
    return parseMotionProfile(readWholeFile(path), path);
}

}  // namespace drive
