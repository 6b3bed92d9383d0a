// The figures of a check, evaluated by other means: CVODE's BDF on the
// model's right-hand side at tight tolerances, stopped at every sample, with
// every internal step probed densely on the solver's own interpolant and each
// signal's best probe refined by golden-section search. Nothing here uses the
// exact propagation that the check uses. Every signal with a value at each
// instant; the torque K I, the power V I and the acceleration from the
// drive's equations (forwardDerivatives). For L = 0 the current is read from
// V and omega, V at a sample being the sample's (after a jump of a held V)
// and at a step's end the step's (before it).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "drive_limits.h"
#include "forward_solver.h"
#include "gauss_legendre_points.h"
#include "trajectory_sample.h"
#include "voltage_source.h"

namespace drive_test {

struct ReferenceRun {
    std::vector<drive::TrajectorySample> samples;
    std::vector<double> voltages;                        // at the samples
    const drive::ContinuousTrajectory* reference = nullptr;  // z between the samples, when known
};

struct ReferenceFigures {
    std::array<drive::Peak, drive::driveSignalCount> peaks{};  // the rms current's left out
    double currentSquared = 0.0, energy = 0.0;                  // the integrals of I^2 and V I
};

// The integrals by the 10-point Gauss-Legendre rule on each of the solver's
// own steps, on its interpolant.
inline ReferenceFigures cvodeFigures(const drive::DriveParameters& plant, drive::VoltageSource& voltage,
                                     const ReferenceRun& run, drive::SolverTolerances tolerances = {1e-14, 1e-17}) {
    using namespace drive;
    ReferenceFigures figures;
    auto& peaks = figures.peaks;

    const auto offer = [&](DriveSignal signal, double value, double t) {
        peaks[static_cast<std::size_t>(signal)].offer(std::abs(value), t);
    };
    ForwardState y = consistentState(plant, run.samples.front().z);
    ForwardSolver solver(plant, voltage, run.samples.front().t, y, tolerances);
    const auto accelerationOf = [&](double v, const ForwardState& state) {
        ForwardState rate{};
        forwardDerivatives(plant, v, state.data(), rate.data());
        return rate[stateV];
    };
    const auto observeSample = [&](std::size_t k, const ForwardState& state) {
        const double t = run.samples[k].t, v = run.voltages[k];
        const double current = motorCurrent(plant, v, state.data());
        offer(DriveSignal::voltage, v, t);
        offer(DriveSignal::current, current, t);
        offer(DriveSignal::speed, state[stateOmega], t);
        offer(DriveSignal::trackingError, state[stateX] - run.samples[k].z[0], t);
        offer(DriveSignal::torque, plant.K * current, t);
        offer(DriveSignal::power, v * current, t);
        offer(DriveSignal::acceleration, accelerationOf(v, state), t);
    };
    observeSample(0, y);
    for (std::size_t k = 1; k < run.samples.size(); ++k) {
        const double t0 = run.samples[k - 1].t, t1 = run.samples[k].t;
        voltage.enterInterval(t0, run.voltages[k - 1], t1, run.voltages[k]);
        for (double a = t0; a < t1;) {
            const double b = solver.step(t0, t1);
            const std::array<std::function<double(double)>, instantSignalCount> signals = {
                [&](double t) { return voltage.voltageAt(t); },
                [&](double t) { return motorCurrent(plant, voltage.voltageAt(t), solver.stateAt(t).data()); },
                [&](double t) { return solver.stateAt(t)[stateOmega]; },
                [&](double t) { return solver.stateAt(t)[stateX] - run.reference->at(t)[0]; },
                [&](double t) { return plant.K * motorCurrent(plant, voltage.voltageAt(t), solver.stateAt(t).data()); },
                [&](double t) {
                    return voltage.voltageAt(t) * motorCurrent(plant, voltage.voltageAt(t), solver.stateAt(t).data());
                },
                [&](double t) { return accelerationOf(voltage.voltageAt(t), solver.stateAt(t)); },
            };
            // All signals at each probe, from one evaluation of the state.
            constexpr int probes = 8;
            std::array<std::array<double, probes + 1>, instantSignalCount> values{};
            for (int p = 0; p <= probes; ++p) {
                const double t = a + (b - a) * p / probes;
                const ForwardState state = solver.stateAt(t);
                const double v = voltage.voltageAt(t);
                values[0][p] = std::abs(v);
                values[1][p] = std::abs(motorCurrent(plant, v, state.data()));
                values[2][p] = std::abs(state[stateOmega]);
                values[3][p] = run.reference ? std::abs(state[stateX] - run.reference->at(t)[0]) : 0.0;
                values[4][p] = std::abs(plant.K * motorCurrent(plant, v, state.data()));
                values[5][p] = std::abs(v * motorCurrent(plant, v, state.data()));
                values[6][p] = std::abs(accelerationOf(v, state));
            }
            for (const GaussPoint& point : gaussLegendre10) {
                const double w = static_cast<double>(point.weight) * (b - a) / 2;
                const double t = (a + b) / 2 + static_cast<double>(point.x) * (b - a) / 2;
                const double current = motorCurrent(plant, voltage.voltageAt(t), solver.stateAt(t).data());
                figures.currentSquared += w * current * current;
                figures.energy += w * voltage.voltageAt(t) * current;
            }
            for (DriveSignal signal : instantSignals) {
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
    return figures;
}

inline std::array<drive::Peak, drive::driveSignalCount> cvodePeaks(const drive::DriveParameters& plant,
                                                                     drive::VoltageSource& voltage,
                                                                     const ReferenceRun& run,
                                                                     drive::SolverTolerances tolerances = {1e-14, 1e-17}) {
    return cvodeFigures(plant, voltage, run, tolerances).peaks;
}

}  // namespace drive_test
