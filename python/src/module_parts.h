// The module's bindings beyond the block, the trajectories and the check,
// each in a file of its own.
#pragma once

#include <pybind11/pybind11.h>

namespace pybinding {

void bindPlan(pybind11::module_& m);
void bindRobust(pybind11::module_& m);

}  // namespace pybinding
