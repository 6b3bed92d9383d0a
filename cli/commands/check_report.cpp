#include "commands/check_report.h"

#include "number_text.h"

namespace drive {

std::string plantUnlikeTheBlock(const DriveParameters& block, const DriveParameters& plant) {
    std::string text;
    for (const std::size_t index : differingParameters(block, plant)) {
        text += text.empty() ? "plant unlike the block: " : ", ";
        text += std::string(parameterNames[index]) + " = " + numberText(plant.byIndex(index)) + " (block " +
                numberText(block.byIndex(index)) + ")";
    }
    return text;
}

void printCheckReport(std::FILE* stream, const TrackingReport& report, VoltageBetweenSamples between,
                      const Limits& limits, const std::string& plantNote) {
    std::fprintf(stream, "check: %llu samples from t = %.9g to t = %.9g, forward model by CVODE (BDF, rtol %g, atol %g)\n",
                 static_cast<unsigned long long>(report.samples), report.firstTime, report.lastTime,
                 checkRelativeTolerance, checkAbsoluteTolerance);
    std::fprintf(stream, "check: voltage between samples: %s\n",
                 between == VoltageBetweenSamples::block
                     ? "the block's, at the solver's time"
                     : "linear between the samples' V (the tracking error also reflects the sampling)");
    if (!plantNote.empty()) std::fprintf(stream, "check: %s\n", plantNote.c_str());
    std::fprintf(stream, "max tracking error |x - z|: %.6g m at t = %.9g s\n", report.trackingError().value,
                 report.trackingError().t);
    std::fprintf(stream, "peak |V|: %.9g V at t = %.9g s\n", report.voltage().value, report.voltage().t);
    std::fprintf(stream, "peak |I|: %.9g A at t = %.9g s\n", report.current().value, report.current().t);
    std::fprintf(stream, "peak |omega|: %.9g rad/s at t = %.9g s\n", report.speed().value, report.speed().t);
    for (const LimitVerdict& verdict : report.verdicts(limits)) {
        const std::string unitText(signalUnit(verdict.limit.signal));
        const std::string nameText(signalName(verdict.limit.signal));
        const char* unit = unitText.c_str();
        const char* name = nameText.c_str();
        if (verdict.ok) {
            std::fprintf(stream, "%s limit %.9g %s: met (peak %.9g %s at t = %.9g s)\n", name, verdict.limit.value,
                         unit, verdict.peak, unit, verdict.t);
        } else {
            std::fprintf(stream, "%s limit %.9g %s: EXCEEDED (peak %.9g %s at t = %.9g s, first above it at t = %.9g s)\n",
                         name, verdict.limit.value, unit, verdict.peak, unit, report.peak(verdict.limit.signal).t,
                         verdict.t);
        }
    }
}

}  // namespace drive
