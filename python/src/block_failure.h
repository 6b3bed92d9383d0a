// An error the block raised or left as its status, or a MEX file that cannot
// be loaded: Python sees it as pelmarostivkane.BlockError. Everything else
// the program refuses is a drive::UserError (ValueError).
#pragma once

#include <stdexcept>

namespace pybinding {

class BlockFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pybinding
