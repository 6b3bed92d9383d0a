// The points of a plot, thinned as they come: at most `capacity` points are
// kept, evenly spaced in sample index, and when the store fills up every
// other point goes and the spacing doubles. So a plot of any run needs a
// fixed, small amount of memory; the last sample is always drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace drive {

struct PlotPoint {
    double t = 0.0;
    double z = 0.0;
    double voltage = 0.0;
    double simulatedX = 0.0;     // meaningful with a check
    double trackingError = 0.0;  // x - z, meaningful with a check
    double current = 0.0;        // I of the model, meaningful with a check
    double speed = 0.0;          // omega of the model, meaningful with a check
    double appliedVoltage = 0.0;  // V as the amplifier applied it, meaningful with a check
    // Meaningful with a check: K I, V I (the applied V's), the mass's v',
    // and the rms current over the run up to this sample.
    double torque = 0.0;
    double power = 0.0;
    double acceleration = 0.0;
    double rmsCurrent = 0.0;
};

class PlotSeries {
public:
    static constexpr std::size_t defaultCapacity = 8192;

    explicit PlotSeries(bool withCheck, std::size_t capacity = defaultCapacity);

    void add(const PlotPoint& point);
    // The kept points followed by the last one seen, if that was not kept.
    std::vector<PlotPoint> points() const;

    bool withCheck() const { return withCheck_; }
    std::uint64_t stride() const { return stride_; }

private:
    bool withCheck_;
    std::size_t capacity_;
    std::uint64_t stride_ = 1;
    std::uint64_t seen_ = 0;
    std::vector<PlotPoint> kept_;
    std::optional<PlotPoint> last_;
    bool lastKept_ = false;
};

}  // namespace drive
