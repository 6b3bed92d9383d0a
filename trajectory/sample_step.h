// The time between samples as the user wrote it. Sample k lies at the double
// nearest to the exact product of k and the written step: 0.009 and 0.9, not
// 9 times the double nearest 0.001 (0.009000000000000001), so that tables
// written with the same step join on t.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drive {

class SampleStep {
public:
    // A step that is exactly this double (a computed one, say).
    explicit SampleStep(double value);

    // A step as decimal text ("0.001", "5e-4", "+2.5E-3"); text in any other
    // form that reads as a number (hexadecimal, inf) is taken as its double.
    // Text that is no number at all gives a step of nan.
    static SampleStep fromText(std::string_view text);

    // The nearest double to the step.
    double value() const { return value_; }

    // This step times 10^exponent, as exactly as the step is held.
    SampleStep timesPowerOfTen(int exponent) const;

    // A thousandth of a duration, the default step of a study:
    // the duration's shortest text times 10^-3 (0.00012 for 0.12 s, where
    // 0.12 / 1000 is 0.00011999999999999999), unless the shortest text of
    // that step's double names another step (a computed duration of 17
    // digits); then the shortest text of duration / 1000. Either way the
    // step a report states, read back, is this very step.
    static SampleStep thousandthOf(double duration);

    // The double nearest to k times the step, for k below 2^53.
    double timeAt(std::uint64_t k) const;

private:
    SampleStep() = default;
    double timeFromDigits(std::uint64_t k) const;

    double value_ = 0.0;
    // Decimal steps: the significant digits (no leading zeros) and the power
    // of ten they are scaled by; empty digits for a step held as a double.
    std::string digits_;
    std::uint64_t mantissa_ = 0;  // the digits as a number, when they fit
    bool mantissaFits_ = false;
    int exponent_ = 0;
};

}  // namespace drive
