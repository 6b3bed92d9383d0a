// Whether one sample's V may pass as the run's result. The block computes V
// for any parameters, zero and non-finite ones included, and so may give inf
// or nan; the program does not hand such a V to the user as a success unless
// asked to keep the raw values. The first sample in file order that fails
// ends the run.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "drive_parameters.h"

namespace drive {

class VoltageVerdict {
public:
    // `keepingOption`: the command's option that keeps such a V, named in
    // the refusal (none where the command has no such option).
    VoltageVerdict(const DriveParameters& parameters, bool allowNonFinite, const char* keepingOption = nullptr);

    // `sampleNumber` counts from 1; `origin` yields where the sample came
    // from ("file.csv:12", or empty) and is called only for a refusal.
    template <class Origin>
    void judge(double voltage, std::uint64_t sampleNumber, double t, const Origin& origin) const {
        if (passes(voltage)) [[likely]] return;
        refuse(voltage, sampleNumber, t, origin());
    }
    // The same question without the answer's message, for workers that
    // leave the refusal to the sample's turn in order.
    bool passes(double voltage) const { return allowNonFinite_ || std::isfinite(voltage); }
    // V's divisor (i*cgear)*K is zero or a parameter is not finite, so no
    // sample's V is finite, and the first sample is refused whatever the
    // trajectory.
    bool refusesEverySample() const { return !allowNonFinite_ && !noFiniteVoltage_.empty(); }
    // Why that is ("the formula divides by (i*cgear)*K, and K = 0", "the
    // parameter R = nan is not finite"), or empty when V can be finite.
    const std::string& noFiniteVoltage() const { return noFiniteVoltage_; }

private:
    [[noreturn]] void refuse(double voltage, std::uint64_t sampleNumber, double t,
                             const std::string& origin) const;

    bool allowNonFinite_;
    const char* keepingOption_;
    std::string noFiniteVoltage_;
};

// For the commands that make their own moves: throws UserError naming the
// cause when the parameters leave no V finite, before any work is done.
void requireVoltageCanBeFinite(const DriveParameters& parameters);

}  // namespace drive
