#include "clipped_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "interval_search.h"
#include "number_text.h"
#include "step_voltage_samples.h"
#include "saturation.h"
#include "user_error.h"

namespace drive {
namespace {

// Probes of each solver step, its start not counted (the end of the last).
constexpr std::size_t solverStepProbes = 8;
// Probes of V per degree of its polynomial in a step.
constexpr std::size_t voltageProbesPerDegree = 16;

std::size_t at(DriveSignal signal) {
    return static_cast<std::size_t>(signal);
}

int degreeOf(const VoltageSource& voltage) {
    return std::clamp(voltage.degreeBetweenSamples(), 0, maxVoltageDegree);
}

double usableLevel(double level) {
    if (!(std::isfinite(level) && level > 0.0)) {
        throw UserError("the amplifier's saturation level must be finite and positive, not " + numberText(level));
    }
    return level;
}

}  // namespace

// The applied V of the current step: the step's polynomial, clipped.
class ClippedCheck::StepDrive final : public VoltageSource {
public:
    StepDrive(const VoltageNodes& nodes, double level) : nodes_(nodes), level_(level) {}
    void enterStep(double t0, double h, const NodeValues& values) {
        t0_ = t0;
        h_ = h;
        values_ = values;
    }
    void enterInterval(double, double, double, double) override {}
    double voltageAt(double t) override { return clippedVoltage(demandAt(t), level_); }
    double demandAt(double t) const {
        const double r = h_ > 0.0 ? std::clamp((t - t0_) / h_, 0.0, 1.0) : 0.0;
        return nodes_.valueAt(std::span<const double>(values_.data(), nodes_.count()), r);
    }

private:
    const VoltageNodes& nodes_;
    double level_;
    double t0_ = 0.0, h_ = 0.0;
    NodeValues values_{};
};

ClippedCheck::ClippedCheck(const DriveParameters& plant, VoltageSource& voltage, ClippedCheckSetup setup)
    : parameters_(plant),
      nodes_(VoltageNodes::ofDegree(degreeOf(voltage))),
      voltage_(voltage),
      setup_(std::move(setup)) {
    requireUsableForwardParameters(plant, "--check");
    drive_ = std::make_unique<StepDrive>(nodes_, usableLevel(setup_.level));
    report_.voltageDegree = nodes_.degree();
    report_.saturation = SaturationFigures{setup_.level, 0.0, {}};
}

ClippedCheck::~ClippedCheck() = default;

void ClippedCheck::addSample(const TrajectorySample& sample, double voltage) {
    if (!started_) {
        addSample(sample, voltage, StepVoltage{});
        return;
    }
    addSample(sample, voltage, describedStep(voltage_, nodes_, previous_.t, previousVoltage_, sample.t, voltage));
}

void ClippedCheck::addSample(const TrajectorySample& sample, double voltage, const StepVoltage& step) {
    const double h = sample.t - previous_.t;
    requireFiniteVoltage(nodes_, started_, previous_.t, sample.t, voltage, step, report_.samples + 1);
    if (!started_) {
        start(sample, voltage);
        return;
    }
    if (h > 0.0) driveStep(sample, step);
    observe(sample, voltage);
    previous_ = sample;
    previousVoltage_ = voltage;
}

void ClippedCheck::start(const TrajectorySample& sample, double voltage) {
    state_ = consistentState(parameters_, sample.z);
    requireFiniteInitialState(state_, sample.t);
    solver_ = std::make_unique<ForwardSolver>(parameters_, *drive_, sample.t, state_, clippedPlantTolerances, true);
    started_ = true;
    report_.firstTime = sample.t;
    observe(sample, voltage);
    previous_ = sample;
    previousVoltage_ = voltage;
}

void ClippedCheck::driveStep(const TrajectorySample& sample, const StepVoltage& step) {
    const double t0 = previous_.t, h = sample.t - t0;
    const std::span<const double> values(step.values.data(), nodes_.count());
    const std::vector<ClipPiece> pieces = clipPieces(nodes_, values, setup_.level);
    report_.saturation->clippedTime += clippedTimeOf(pieces, h);
    for (const ClipPiece& piece : pieces) {
        if (piece.clipped && !firstClip_) firstClip_ = t0 + piece.from * h;
    }
    searchVoltage(t0, h, step);
    // A held V jumps at the sample: the solver's past steps say nothing of
    // what follows.
    if (nodes_.degree() == 0 && step.values[0] != heldBefore_) solver_->restart(t0);
    heldBefore_ = step.values[0];
    drive_->enterStep(t0, h, step.values);
    stepValues_ = step.values;
    stepStart_ = t0;
    stepLength_ = h;
    left_ = endsAt(t0, state_);
    double reached = t0;
    for (const ClipPiece& piece : pieces) {
        const double stop = piece.to == 1.0 ? sample.t : t0 + piece.to * h;
        while (reached < stop) {
            const double next = solver_->step(reached, stop);
            searchSolverStep(reached, next);
            reached = next;
        }
        // The applied V kinks here. Past steps carry the V of the piece
        // before: a BDF step across a piece as short as a few of its own
        // steps would neither see nor measure the difference.
        if (piece.to < 1.0) solver_->restart(stop);
    }
    state_ = solver_->state();
    recordIntegrals();
}

// The block's V in the step: where it may rise above the peak so far or a
// voltage limit not yet broken, its polynomial probed, the best probe
// refined, and the limit's first crossing found.
void ClippedCheck::searchVoltage(double t0, double h, const StepVoltage& step) {
    const auto demand = [&](double t) { return drive_->demandAt(t); };
    drive_->enterStep(t0, h, step.values);
    const std::size_t k = at(DriveSignal::voltage);
    if (nodes_.degree() == 0) return;  // held: V in the step is the sample's, seen there
    const double bound = largestMagnitudeBound(nodes_, std::span<const double>(step.values.data(), nodes_.count()));
    bool limitAhead = false;
    for (const Limit& limit : setup_.limits) {
        limitAhead = limitAhead || (limit.signal == DriveSignal::voltage && !report_.firstViolations[k] &&
                                    bound > limit.value);
    }
    if (!(bound > report_.peaks[k].value) && !limitAhead) return;
    if (nodes_.degree() == 1) {
        // Its peaks are at the samples; a limit is crossed where the line is.
        for (const Limit& limit : setup_.limits) {
            if (limit.signal == DriveSignal::voltage && !report_.firstViolations[k] &&
                std::abs(step.values[1]) > limit.value) {
                report_.firstViolations[k] = firstAbove(demand, limit.value, t0, t0 + h);
            }
        }
        return;
    }
    const std::size_t probes = voltageProbesPerDegree * static_cast<std::size_t>(nodes_.degree());
    const auto probe = [&](std::size_t p) {
        return p == probes ? t0 + h : t0 + h * static_cast<double>(p) / static_cast<double>(probes);
    };
    std::size_t best = 0;
    double bestValue = -1.0;
    for (std::size_t p = 0; p <= probes; ++p) {
        const double value = std::abs(demand(probe(p)));
        if (value > bestValue) {
            bestValue = value;
            best = p;
        }
        for (const Limit& limit : setup_.limits) {
            if (limit.signal == DriveSignal::voltage && !report_.firstViolations[k] && value > limit.value) {
                report_.firstViolations[k] = p == 0 ? probe(0) : firstAbove(demand, limit.value, probe(p - 1), probe(p));
            }
        }
    }
    const Maximum refined = goldenMaximum(demand, probe(best == 0 ? 0 : best - 1), probe(std::min(best + 1, probes)));
    offer(DriveSignal::voltage, std::max(refined.value, bestValue), refined.value > bestValue ? refined.t : probe(best));
}

ClippedCheck::Ends ClippedCheck::endsAt(double t, const ForwardState& y) const {
    const double applied = drive_->voltageAt(t);
    ForwardState rate{};
    forwardDerivatives(parameters_, applied, y.data(), rate.data());
    Ends ends;
    ends.t = t;
    ends.value[0] = motorCurrent(parameters_, drive_->voltageAt(t), y.data());
    ends.rate[0] = rate[stateI];  // for L = 0 not the current's (searchSolverStep)
    ends.value[1] = y[stateOmega];
    ends.rate[1] = rate[stateOmega];
    if (setup_.reference) {
        const auto z = setup_.reference->at(t);
        ends.value[2] = y[stateX] - z[0];
        ends.rate[2] = y[stateV] - z[1];
    }
    // The applied V is flat where it clips; else it has the polynomial's slope.
    double slope = 0.0;
    if (std::abs(drive_->demandAt(t)) < setup_.level && stepLength_ > 0.0) {
        const double r = std::clamp((t - stepStart_) / stepLength_, 0.0, 1.0);
        slope = voltageSlope(nodes_, std::span<const double>(stepValues_.data(), nodes_.count()), r) / stepLength_;
    }
    ends.value[3] = applied * ends.value[0];
    ends.rate[3] = slope * ends.value[0] + applied * rate[stateI];
    // v'' from the rates: the mass's equation differentiated.
    const double forceRate = parameters_.cgear * (rate[statePhi] - parameters_.i * rate[stateX]);
    ends.value[4] = rate[stateV];
    ends.rate[4] = (forceRate - parameters_.dvtrans * rate[stateV] - parameters_.cbreak * rate[stateX]) / parameters_.m;
    return ends;
}

// I^2 and the applied V times I up to the solver's last stop: two more
// states of its own ODE, integrated to its tolerances.
void ClippedCheck::recordIntegrals() {
    const ForwardIntegrals integrals = solver_->integrals();
    currentSquared_ = integrals.currentSquared;
    report_.energy = integrals.energy;
    report_.copperLoss = parameters_.R * currentSquared_;
}

// The plant's signals inside one solver step. Where a signal's rate keeps
// its sign and the cubic through the ends does not turn, its largest
// magnitude is at an end; else, where it could matter, its interpolant is
// probed and the best probe refined.
void ClippedCheck::searchSolverStep(double a, double b) {
    if (!(b > a)) return;
    const Ends right = endsAt(b, solver_->state());
    const double h = b - a;
    constexpr DriveSignal followed[] = {DriveSignal::current, DriveSignal::speed, DriveSignal::trackingError,
                                        DriveSignal::power, DriveSignal::acceleration};
    for (std::size_t j = 0; j < std::size(followed); ++j) {
        const DriveSignal signal = followed[j];
        if (signal == DriveSignal::trackingError && !setup_.reference) continue;
        const std::size_t k = at(signal);
        const auto f = [&](double t) {
            const ForwardState y = solver_->stateAt(t);
            switch (signal) {
                case DriveSignal::current: return motorCurrent(parameters_, drive_->voltageAt(t), y.data());
                case DriveSignal::speed: return y[stateOmega];
                case DriveSignal::power:
                    return drive_->voltageAt(t) * motorCurrent(parameters_, drive_->voltageAt(t), y.data());
                case DriveSignal::acceleration: {
                    ForwardState rate{};
                    forwardDerivatives(parameters_, drive_->voltageAt(t), y.data(), rate.data());
                    return rate[stateV];
                }
                default: return y[stateX] - setup_.reference->at(t)[0];
            }
        };
        const double l0 = left_.value[j], l1 = right.value[j], d0 = left_.rate[j] * h, d1 = right.rate[j] * h;
        offer(signal, std::abs(l1), b);
        // For L = 0 the current follows the applied V, whose rate the ends do
        // not carry (it kinks where V clips): it is searched in every step.
        const bool followsVoltage = (signal == DriveSignal::current || signal == DriveSignal::power) &&
                                    currentFollowsVoltage(parameters_);
        const bool mayTurn = followsVoltage || !(d0 * d1 > 0.0) || hermiteTurns(l0, l1, d0, d1);
        const double reach = followsVoltage ? std::numeric_limits<double>::infinity()
                                            : std::max(std::abs(l0), std::abs(l1)) + std::max(std::abs(d0), std::abs(d1));
        const Limit* pending = nullptr;
        for (const Limit& limit : setup_.limits) {
            if (limit.signal == signal && !report_.firstViolations[k]) pending = &limit;
        }
        // K I turns where I does.
        const Limit* torquePending = nullptr;
        for (const Limit& limit : setup_.limits) {
            if (signal == DriveSignal::current && limit.signal == DriveSignal::torque &&
                !report_.firstViolations[at(DriveSignal::torque)]) {
                torquePending = &limit;
            }
        }
        const double K = std::abs(parameters_.K);
        if (signal == DriveSignal::current) offer(DriveSignal::torque, K * std::abs(l1), b);
        std::optional<Maximum> turn;
        if (mayTurn && (reach > report_.peaks[k].value || (pending && reach > pending->value) ||
                        (torquePending && K * reach > torquePending->value))) {
            std::size_t best = 0;
            double bestValue = -1.0;
            const auto probe = [&](std::size_t p) {
                return p == solverStepProbes ? b : a + h * static_cast<double>(p) / solverStepProbes;
            };
            for (std::size_t p = 0; p <= solverStepProbes; ++p) {
                const double value = std::abs(f(probe(p)));
                if (value > bestValue) {
                    bestValue = value;
                    best = p;
                }
            }
            const Maximum refined =
                goldenMaximum(f, probe(best == 0 ? 0 : best - 1), probe(std::min(best + 1, solverStepProbes)));
            turn = refined.value > bestValue ? refined : Maximum{probe(best), bestValue};
            offer(signal, turn->value, turn->t);
            if (signal == DriveSignal::current) offer(DriveSignal::torque, K * turn->value, turn->t);
        }
        if (torquePending) {
            const double level = torquePending->value / K;
            const std::size_t q = at(DriveSignal::torque);
            if (std::abs(l1) > level) {
                report_.firstViolations[q] = firstAbove(f, level, a, b);
            } else if (turn && turn->value > level) {
                report_.firstViolations[q] = firstAbove(f, level, a, turn->t);
            }
        }
        if (pending) {
            if (std::abs(l1) > pending->value) {
                report_.firstViolations[k] = firstAbove(f, pending->value, a, b);
            } else if (turn && turn->value > pending->value) {
                report_.firstViolations[k] = firstAbove(f, pending->value, a, turn->t);
            }
        }
    }
    left_ = right;
}

void ClippedCheck::observe(const TrajectorySample& sample, double voltage) {
    // For L = 0 the current under the V applied from this sample on (the
    // value before, where a held V jumps, was the last solver step's end).
    const double applied = clippedVoltage(voltage, setup_.level);
    state_[stateI] = motorCurrent(parameters_, applied, state_.data());
    ForwardState rate{};
    forwardDerivatives(parameters_, applied, state_.data(), rate.data());
    signals_[at(DriveSignal::voltage)] = voltage;
    signals_[at(DriveSignal::current)] = state_[stateI];
    signals_[at(DriveSignal::speed)] = state_[stateOmega];
    signals_[at(DriveSignal::trackingError)] = state_[stateX] - sample.z[0];
    signals_[at(DriveSignal::torque)] = parameters_.K * state_[stateI];
    signals_[at(DriveSignal::power)] = applied * state_[stateI];
    signals_[at(DriveSignal::acceleration)] = rate[stateV];
    for (DriveSignal signal : instantSignals) offer(signal, std::abs(signals_[at(signal)]), sample.t);
    for (const Limit& limit : setup_.limits) {
        const std::size_t k = at(limit.signal);
        if (limit.signal == DriveSignal::rmsCurrent) continue;  // judged at the run's end
        if (!report_.firstViolations[k] && !(report_.peaks[k].value <= limit.value)) {
            report_.firstViolations[k] = sample.t;
        }
    }
    ++report_.samples;
    report_.lastTime = sample.t;
    // A sample may be above the level without starting a step that clips
    // (the last under a held V, or the only one): the amplifier clips there.
    if (!firstClip_ && std::abs(voltage) > setup_.level) firstClip_ = sample.t;
    SaturationFigures& saturation = *report_.saturation;
    saturation.applied = firstClip_ ? Peak{setup_.level, *firstClip_, true} : report_.voltage();
}

double ClippedCheck::rmsCurrent() const {
    return rmsCurrentOver(report_, currentSquared_, state_[stateI]);
}

const TrackingReport& ClippedCheck::report() const {
    recordRmsCurrent(report_, rmsCurrent());
    return report_;
}

const std::array<double, driveSignalCount>& ClippedCheck::signals() const {
    signals_[at(DriveSignal::rmsCurrent)] = rmsCurrent();
    return signals_;
}

void ClippedCheck::offer(DriveSignal signal, double value, double t) {
    report_.peaks[at(signal)].offer(value, t);
}

}  // namespace drive
