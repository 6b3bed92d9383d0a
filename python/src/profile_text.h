// A motion profile for Python: read from the text of a profile file (a dict
// turned to JSON by the package) or from the file itself, and written back
// as the canonical text that reads to the same profile, so that a profile
// travels to another process as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "motion_profile.h"
#include "sample_step.h"

namespace pybinding {

// Throw drive::UserError as the profile file's reading does; `name` leads
// the messages in place of a path.
std::shared_ptr<const drive::MotionProfile> profileFromText(const std::string& text, const std::string& name);
std::shared_ptr<const drive::MotionProfile> profileFromFile(const std::string& path);

// {"start": ..., "segments": [...], "repeat": N}, every number to its bits.
std::string profileText(const drive::MotionProfile& profile);

// The sample times of run --profile: the grid of `step` up to `until` with
// every join of the pieces a sample.
std::vector<double> profileTimes(const drive::MotionProfile& profile, const drive::SampleStep& step, double until);

}  // namespace pybinding
