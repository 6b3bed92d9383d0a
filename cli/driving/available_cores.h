// How many threads a command spreads its work over when the user does not
// say: the cores this process may run on.
#pragma once

namespace drive {

unsigned availableCores();

}  // namespace drive
