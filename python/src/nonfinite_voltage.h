// The words for a V that is not finite, as the package says them: where,
// and why no V can be finite when the parameters say so.
#pragma once

#include <string>

#include "driving/voltage_verdict.h"
#include "number_text.h"

namespace pybinding {

inline std::string nonFiniteVoltageMessage(const drive::VoltageVerdict& verdict, double voltage,
                                           const std::string& where) {
    std::string message = "V is not finite (" + drive::numberText(voltage) + ") at " + where;
    if (!verdict.noFiniteVoltage().empty()) message += ": " + verdict.noFiniteVoltage();
    return message;
}

}  // namespace pybinding
