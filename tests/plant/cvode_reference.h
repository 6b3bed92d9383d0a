// The figures of a check, evaluated by other means: CVODE's BDF on the
// model's right-hand side at tight tolerances, stopped at every sample, with
// every internal step probed densely on the solver's own interpolant and each
// signal's best probe refined by golden-section search. Nothing here uses the
// exact propagation that the check uses. For L = 0 the current is read from V
// and omega, V at a sample being the sample's (after a jump of a held V) and
// at a step's end the step's (before it).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "drive_limits.h"
#include "forward_solver.h"
#include "trajectory_sample.h"
#include "voltage_source.h"

namespace drive_test {

struct ReferenceRun {
    std::vector<drive::TrajectorySample> samples;
    std::vector<double> voltages;                        // at the samples
    const drive::ContinuousTrajectory* reference = nullptr;  // z between the samples, when known
};

inline std::array<drive::Peak, drive::driveSignalCount> cvodePeaks(const drive::DriveParameters& plant,
                                                                     drive::VoltageSource& voltage,
                                                                     const ReferenceRun& run,
                                                                     drive::SolverTolerances tolerances = {1e-14, 1e-17}) {
    using namespace drive;
    std::array<Peak, driveSignalCount> peaks{};
    const auto offer = [&](DriveSignal signal, double value, double t) {
        peaks[static_cast<std::size_t>(signal)].offer(std::abs(value), t);
    };
    ForwardState y = consistentState(plant, run.samples.front().z);
    ForwardSolver solver(plant, voltage, run.samples.front().t, y, tolerances);
    const auto observeSample = [&](std::size_t k, const ForwardState& state) {
        offer(DriveSignal::voltage, run.voltages[k], run.samples[k].t);
        offer(DriveSignal::current, motorCurrent(plant, run.voltages[k], state.data()), run.samples[k].t);
        offer(DriveSignal::speed, state[stateOmega], run.samples[k].t);
        offer(DriveSignal::trackingError, state[stateX] - run.samples[k].z[0], run.samples[k].t);
    };
    observeSample(0, y);
    for (std::size_t k = 1; k < run.samples.size(); ++k) {
        const double t0 = run.samples[k - 1].t, t1 = run.samples[k].t;
        voltage.enterInterval(t0, run.voltages[k - 1], t1, run.voltages[k]);
        for (double a = t0; a < t1;) {
            const double b = solver.step(t0, t1);
            const std::array<std::function<double(double)>, driveSignalCount> signals = {
                [&](double t) { return voltage.voltageAt(t); },
                [&](double t) { return motorCurrent(plant, voltage.voltageAt(t), solver.stateAt(t).data()); },
                [&](double t) { return solver.stateAt(t)[stateOmega]; },
                [&](double t) { return solver.stateAt(t)[stateX] - run.reference->at(t)[0]; },
            };
            // All four signals at each probe, from one evaluation of the state.
            constexpr int probes = 8;
            std::array<std::array<double, probes + 1>, driveSignalCount> values{};
            for (int p = 0; p <= probes; ++p) {
                const double t = a + (b - a) * p / probes;
                const ForwardState state = solver.stateAt(t);
                values[0][p] = std::abs(voltage.voltageAt(t));
                values[1][p] = std::abs(motorCurrent(plant, voltage.voltageAt(t), state.data()));
                values[2][p] = std::abs(state[stateOmega]);
                values[3][p] = run.reference ? std::abs(state[stateX] - run.reference->at(t)[0]) : 0.0;
            }
            for (DriveSignal signal : driveSignals) {
                const auto index = static_cast<std::size_t>(signal);
                if (signal == DriveSignal::trackingError && !run.reference) continue;
                const auto& f = signals[index];
                const auto& probed = values[index];
                const int best = static_cast<int>(std::max_element(probed.begin(), probed.end()) - probed.begin());
                const double bestValue = probed[static_cast<std::size_t>(best)];
                // A peak just past a step's end may be the best probe of the
                // next step and still below the end's value: refine near the
                // peak too.
                if (!(bestValue > (1.0 - 1e-6) * peaks[index].value)) continue;
                double lo = a + (b - a) * std::max(best - 1, 0) / probes;
                double hi = a + (b - a) * std::min(best + 1, probes) / probes;
                const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
                for (int iteration = 0; iteration < 80; ++iteration) {
                    const double c = hi - ratio * (hi - lo), d = lo + ratio * (hi - lo);
                    (std::abs(f(c)) > std::abs(f(d)) ? hi : lo) = std::abs(f(c)) > std::abs(f(d)) ? d : c;
                }
                const double middle = 0.5 * (lo + hi);
                const double value = std::abs(f(middle));
                if (value > bestValue) {
                    offer(signal, value, middle);
                } else {
                    offer(signal, bestValue, a + (b - a) * best / probes);
                }
            }
            a = b;
        }
        y = solver.state();
        observeSample(k, y);
    }
    return peaks;
}

}  // namespace drive_test
