// Where the examples that the help texts use are: installed, under
// share/pelmarostivkane/examples relative to the program (so a moved
// installation still finds them); in the build tree, the source's examples/.
#pragma once

#include <optional>
#include <string>

namespace drive {

// The folder, or nothing when neither place holds it.
std::optional<std::string> examplesFolder();

}  // namespace drive
