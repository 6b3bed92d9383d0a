#include "driving/voltage_verdict.h"

#include <cmath>
#include <vector>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) text += index + 1 == items.size() ? " and " : ", ";
        text += items[index];
    }
    return text;
}

// Why no sample's V can be finite: V's divisor (i*cgear)*K is zero, or a
// parameter of the formula is inf or nan. Each enters a product on its way
// to V's numerator or divisor, and inf or nan times anything, plus anything,
// is never finite again; an infinite divisor would make V finite only over a
// finite numerator, and the same parameter makes the numerator infinite.
// Empty when the parameters leave V finite for some trajectory.
std::string causeOfNoFiniteVoltage(const DriveParameters& parameters) {
    std::vector<std::string> zero;
    if (parameters.i == 0.0) zero.push_back("i = 0");
    if (parameters.cgear == 0.0) zero.push_back("cgear = 0");
    if (parameters.K == 0.0) zero.push_back("K = 0");
    std::vector<std::string> nonFinite;
    // xic is the placeholder state's initial value, which V never sees.
    for (std::size_t index = 0; index + 1 < parameterCount; ++index) {
        const double value = parameters.byIndex(index);
        if (!std::isfinite(value)) nonFinite.push_back(std::string(parameterNames[index]) + " = " + numberText(value));
    }
    std::vector<std::string> causes;
    if (!zero.empty()) causes.push_back("the formula divides by (i*cgear)*K, and " + listed(zero));
    if (!nonFinite.empty()) {
        causes.push_back("the parameter" + std::string(nonFinite.size() == 1 ? " " : "s ") + listed(nonFinite) +
                         (nonFinite.size() == 1 ? " is" : " are") + " not finite");
    }
    std::string text;
    for (const std::string& cause : causes) text += (text.empty() ? "" : "; ") + cause;
    return text;
}

}  // namespace

VoltageVerdict::VoltageVerdict(const DriveParameters& parameters, bool allowNonFinite, const char* keepingOption)
    : allowNonFinite_(allowNonFinite), keepingOption_(keepingOption), noFiniteVoltage_(causeOfNoFiniteVoltage(parameters)) {}

void requireVoltageCanBeFinite(const DriveParameters& parameters) {
    const std::string cause = causeOfNoFiniteVoltage(parameters);
    if (!cause.empty()) throw UserError("V is not finite for any move: " + cause);
}

void VoltageVerdict::refuse(double voltage, std::uint64_t sampleNumber, double t, const std::string& origin) const {
    std::string message = origin.empty() ? std::string() : origin + ": ";
    message += "V is not finite (" + numberText(voltage) + ") at sample " + std::to_string(sampleNumber) +
               ", t = " + numberText(t);
    if (!noFiniteVoltage_.empty()) message += ": " + noFiniteVoltage_;
    if (keepingOption_ != nullptr) message += " (" + std::string(keepingOption_) + " keeps such values)";
    throw UserError(message);
}

}  // namespace drive
