/*
 * Turns a finished TrackingReport into lines of text on the given stream; the physics is already
 * done. The order is fixed: how the check was made, warnings about its method, peaks with their
 * times, totals over the run, then the verdicts on the limits. Whether the report carries a
 * saturation record decides both the method line and the voltage lines. The note on a differing
 * plant is built apart, so the caller can pass it in or leave it out.
 */
#include "commands/check_report.h"

#include "number_text.h"

namespace drive {

std::string plantUnlikeTheBlock(const DriveParameters& block, const DriveParameters& plant) {
    std::string text;
    // The still empty text marks the first difference: it gets the heading, each later one a
    // comma. With no difference the loop body never runs, and the empty text makes
    // printCheckReport leave the line out.
    for (const std::size_t index : differingParameters(block, plant)) {
        text += text.empty() ? "plant unlike the block: " : ", ";
        text += std::string(parameterNames[index]) + " = " + numberText(plant.byIndex(index)) + " (block " +
                numberText(block.byIndex(index)) + ")";
    }
    return text;
}

void printCheckReport(std::FILE* stream, const TrackingReport& report, VoltageBetweenSamples between,
                      const Limits& limits, const std::string& plantNote) {
    // The cast matches %llu: a 64-bit count may be unsigned long on one platform and unsigned long
    // long on another, and a variadic call does not convert it.
    std::fprintf(stream, "check: %llu samples from t = %.9g to t = %.9g, %s\n",
                 static_cast<unsigned long long>(report.samples), report.firstTime, report.lastTime,
                 report.saturation ? "forward model behind the clipping amplifier integrated by CVODE, stopped at "
                                     "every sample and every crossing of its level"
                                   : "forward model propagated exactly from sample to sample");
    const char* hold = between == VoltageBetweenSamples::block ? "the block's own, a polynomial in t in each step"
                       : between == VoltageBetweenSamples::zero
                           ? "zero-order hold, each sample's V until the next (the tracking error also reflects the sampling)"
                           : "linear between the samples' V (the tracking error also reflects the sampling)";
    std::fprintf(stream, "check: voltage between samples: %s\n", hold);
    if (!plantNote.empty()) std::fprintf(stream, "check: %s\n", plantNote.c_str());
    if (report.stepsSampledOnly > 0) {
        std::fprintf(stream,
                     "check: warning: %llu steps are too long for the plant's fastest mode to be followed between "
                     "the samples: their peaks are taken at the samples only, their integrals by the trapezoid (%s)\n",
                     static_cast<unsigned long long>(report.stepsSampledOnly),
                     report.tooLongWithoutInductance
                         ? "use a shorter step"
                         : "a negligible inductance is better given as L = 0; else use a shorter step");
    }
    std::fprintf(stream, "max tracking error |x - z|: %.6g m at t = %.9g s\n", report.trackingError().value,
                 report.trackingError().t);
    // Behind a clipping amplifier the voltage has two peaks, the one the block asks for and the
    // one that is applied. A demand of 30 V at a level of 24 V would show as 30 and 24.
    if (const auto& clip = report.saturation) {
        std::fprintf(stream, "amplifier clips at +-%.9g V: clipped for %.9g s in all\n", clip->level,
                     clip->clippedTime);
        std::fprintf(stream, "peak |V| the block demands: %.9g V at t = %.9g s\n", report.voltage().value,
                     report.voltage().t);
        std::fprintf(stream, "peak |V| applied: %.9g V, first at t = %.9g s\n", clip->applied.value, clip->applied.t);
    } else {
        std::fprintf(stream, "peak |V|: %.9g V at t = %.9g s\n", report.voltage().value, report.voltage().t);
    }
    std::fprintf(stream, "peak |I|: %.9g A at t = %.9g s\n", report.current().value, report.current().t);
    std::fprintf(stream, "peak |omega|: %.9g rad/s at t = %.9g s\n", report.speed().value, report.speed().t);
    std::fprintf(stream, "peak torque |K I|: %.9g N m at t = %.9g s\n", report.torque().value, report.torque().t);
    std::fprintf(stream, "peak power |V I|: %.9g W at t = %.9g s\n", report.power().value, report.power().t);
    std::fprintf(stream, "peak acceleration |v'|: %.9g m/s^2 at t = %.9g s\n", report.acceleration().value,
                 report.acceleration().t);
    // Sums that overflowed are nan, whatever sign bit the sum left.
    std::fprintf(stream, "rms current over the run: %s A\n", reportedFigure(report.rmsCurrent().value).c_str());
    std::fprintf(stream, "energy delivered, integral of V I: %s J\n", reportedFigure(report.energy).c_str());
    std::fprintf(stream, "copper loss, integral of R I^2: %s J\n", reportedFigure(report.copperLoss).c_str());
    for (const LimitVerdict& verdict : report.verdicts(limits)) {
        // Named strings, since the c_str() pointers taken from them must stay valid until the
        // fprintf of this round.
        const std::string unitText(signalUnit(verdict.limit.signal));
        const std::string nameText(signalName(verdict.limit.signal));
        const char* unit = unitText.c_str();
        const char* name = nameText.c_str();
        if (verdict.limit.signal == DriveSignal::rmsCurrent) {
            // Judged over the whole run, at its end.
            std::fprintf(stream, "%s limit %.9g %s: %s (%.9g %s over the run to t = %.9g s)\n", name,
                         verdict.limit.value, unit, verdict.ok ? "met" : "EXCEEDED", verdict.peak, unit, verdict.t);
        } else if (verdict.ok) {
            std::fprintf(stream, "%s limit %.9g %s: met (peak %.9g %s at t = %.9g s)\n", name, verdict.limit.value,
                         unit, verdict.peak, unit, verdict.t);
        } else {
            // A broken limit has two times: the verdict holds the first crossing, so the peak's
            // own time is fetched from the report. With a 30 A limit passed at 0.2 s and a peak of
            // 34 A at 0.3 s, the line gives 34 A at 0.3 s and "first above it" at 0.2 s.
            std::fprintf(stream, "%s limit %.9g %s: EXCEEDED (peak %.9g %s at t = %.9g s, first above it at t = %.9g s)\n",
                         name, verdict.limit.value, unit, verdict.peak, unit, report.peak(verdict.limit.signal).t,
                         verdict.t);
        }
    }
}

}  // namespace drive
