// The words for a V that is not finite, as the package says them: where,
// and the zero parameters that V divides by when there are any.
#pragma once

#include <string>

#include "driving/voltage_verdict.h"
#include "number_text.h"

namespace pybinding {

inline std::string nonFiniteVoltageMessage(const drive::VoltageVerdict& verdict, double voltage,
                                           const std::string& where) {
    std::string message = "V is not finite (" + drive::numberText(voltage) + ") at " + where;
    if (!verdict.zeroDivisors().empty()) {
        message += ": the formula divides by (i*cgear)*K, and " + verdict.zeroDivisors();
    }
    return message;
}

}  // namespace pybinding
