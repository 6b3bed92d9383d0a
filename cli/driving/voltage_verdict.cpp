#include "driving/voltage_verdict.h"

#include <vector>

#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

// The parameters that V's divisor (i*cgear)*K is made of and that are zero,
// as "K = 0" or "i = 0 and cgear = 0"; empty when the divisor is not zero.
std::string zeroDivisorParameters(const DriveParameters& parameters) {
    std::vector<std::string> zero;
    if (parameters.i == 0.0) zero.push_back("i = 0");
    if (parameters.cgear == 0.0) zero.push_back("cgear = 0");
    if (parameters.K == 0.0) zero.push_back("K = 0");
    std::string text;
    for (std::size_t index = 0; index < zero.size(); ++index) {
        if (index > 0) text += index + 1 == zero.size() ? " and " : ", ";
        text += zero[index];
    }
    return text;
}

}  // namespace

VoltageVerdict::VoltageVerdict(const DriveParameters& parameters, bool allowNonFinite)
    : allowNonFinite_(allowNonFinite), zeroDivisors_(zeroDivisorParameters(parameters)) {}

void VoltageVerdict::refuse(double voltage, std::uint64_t sampleNumber, double t, const std::string& origin) const {
    std::string message = origin.empty() ? std::string() : origin + ": ";
    message += "V is not finite (" + numberText(voltage) + ") at sample " + std::to_string(sampleNumber) +
               ", t = " + numberText(t);
    if (!zeroDivisors_.empty()) message += ": the formula divides by (i*cgear)*K, and " + zeroDivisors_;
    message += " (--allow-nonfinite keeps such values)";
    throw UserError(message);
}

}  // namespace drive
