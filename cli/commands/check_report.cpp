#include "commands/check_report.h"

namespace drive {

void printCheckReport(std::FILE* stream, const TrackingReport& report, VoltageBetweenSamples between) {
    std::fprintf(stream, "check: %llu samples from t = %.9g to t = %.9g, forward model by CVODE (BDF, rtol %g, atol %g)\n",
                 static_cast<unsigned long long>(report.samples), report.firstTime, report.lastTime,
                 checkRelativeTolerance, checkAbsoluteTolerance);
    std::fprintf(stream, "check: voltage between samples: %s\n",
                 between == VoltageBetweenSamples::block
                     ? "the block's, at the solver's time"
                     : "linear between the samples' V (the tracking error also reflects the sampling)");
    std::fprintf(stream, "max tracking error |x - z|: %.6g at t = %.9g\n", report.trackingError.value,
                 report.trackingError.t);
    std::fprintf(stream, "peak |V|: %.9g at t = %.9g\n", report.voltage.value, report.voltage.t);
    std::fprintf(stream, "peak |I|: %.9g at t = %.9g\n", report.current.value, report.current.t);
    std::fprintf(stream, "peak |omega|: %.9g at t = %.9g\n", report.speed.value, report.speed.t);
}

}  // namespace drive
