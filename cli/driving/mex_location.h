// Where the block's MEX file is looked for when no --mex is given: beside
// the program's own executable, where the build puts both, or where the
// installation puts it relative to the program (lib/pelmarostivkane beside
// bin/), so that an installed program finds its block wherever the whole
// installation is moved.
#pragma once

#include <string>

namespace drive {

inline constexpr const char* blockMexFileName = "Pelmarostivkane.mexa64";

// The first place that holds the file, or the place beside the program
// when neither does (the loader's message then names it).
std::string defaultMexPath();

}  // namespace drive
