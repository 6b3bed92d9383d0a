// Where the block's MEX file is looked for when no --mex is given: beside
// the program's own executable, where the build puts both.
#pragma once

#include <string>

namespace drive {

inline constexpr const char* blockMexFileName = "Pelmarostivkane.mexa64";

std::string defaultMexPath();

}  // namespace drive
