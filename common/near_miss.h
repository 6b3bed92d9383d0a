// The name a user most likely meant when the one typed does not exist: a
// letter left out, doubled, swapped or mistyped.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace drive {

// The closest of `names` to `typed`, when it is close enough to be a slip of
// the fingers: a letter's case for names of one or two letters, one edit for
// names of up to five, two for longer ones (leading dashes do not count as
// letters). Ties go to the earliest name.
std::optional<std::string> nearMiss(const std::string& typed, const std::vector<std::string>& names);

}  // namespace drive
