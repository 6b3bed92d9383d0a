// Where the package finds its block, and how the block finds the platform.
#pragma once

#include <string>

namespace pybinding {

// The MEX file beside the package's extension module (where pip puts them
// together and the build tree has them), or else where an installation puts
// it relative to the module (lib/pelmarostivkane), so that an installed
// package finds its block wherever the installed tree is moved. When
// neither holds the file, the place beside the module (the loader's message
// then names it).
std::string defaultBlockMexPath();

// The MEX file takes its array and MEX functions from the process's global
// symbols, as under the platform. Python loads an extension module and the
// libraries it needs local to it, so the platform library is made global
// before any MEX file is loaded. Throws std::runtime_error when it is not
// loaded.
void makePlatformGlobal();

}  // namespace pybinding
