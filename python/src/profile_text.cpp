/*
 * Turns profile text or a profile file into a shared, read-only profile, and a profile back into
 * JSON text or into its list of sample times. Reading is left to the drive library's parser, whose
 * errors pass through unchanged.
 */
#include "profile_text.h"

#include <nlohmann/json.hpp>

#include "motion_profile_file.h"
#include "profile_sampler.h"

namespace pybinding {

std::shared_ptr<const drive::MotionProfile> profileFromText(const std::string& text, const std::string& name) {
    return std::make_shared<const drive::MotionProfile>(drive::parseMotionProfile(text, name));
}

std::shared_ptr<const drive::MotionProfile> profileFromFile(const std::string& path) {
    return std::make_shared<const drive::MotionProfile>(drive::readMotionProfile(path));
}

std::string profileText(const drive::MotionProfile& profile) {
    nlohmann::json segments = nlohmann::json::array();
    for (const drive::ProfileSegment& segment : profile.segments()) {
        if (segment.isMove()) {
            // A segment names only its end, since it begins where the one before it stopped. From
            // start 0, a move to 1 in 0.5 and a dwell of 0.2 give
            // [{"duration":0.5,"to":1.0},{"dwell":0.2}], the keys sorted by the library.
            segments.push_back({{"to", segment.to}, {"duration", segment.duration}});
        } else {
            segments.push_back({{"dwell", segment.duration}});
        }
    }
    // The library writes each double in the fewest digits that read back to it.
    const nlohmann::json document = {{"start", profile.start()}, {"segments", segments}, {"repeat", profile.repeat()}};
    return document.dump();
}

std::vector<double> profileTimes(const drive::MotionProfile& profile, const drive::SampleStep& step, double until) {
    drive::ProfileSampler sampler(profile, step, until);
    std::vector<double> times;
    times.reserve(sampler.sampleCount());
    drive::TrajectorySample sample;
    while (sampler.next(sample)) times.push_back(sample.t);
    return times;
}

}  // namespace pybinding
