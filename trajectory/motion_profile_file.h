// A motion profile as a JSON file:
//   {"start": X0, "segments": [{"to": X, "duration": T}, {"dwell": T}, ...], "repeat": N}
// with "repeat" optional (1). Every fault is a UserError that names the file
// and, for a segment, its index: "cycle.json: segments[2]: ...".
#pragma once

#include <string>

#include "motion_profile.h"

namespace drive {

MotionProfile readMotionProfile(const std::string& path);

// The same from the file's text; `path` only names it in messages.
MotionProfile parseMotionProfile(const std::string& text, const std::string& path);

}  // namespace drive
