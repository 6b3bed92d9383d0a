#include "tracking_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "interval_search.h"
#include "number_text.h"
#include "user_error.h"

namespace drive {
namespace {

// Below this fraction of the terms that cancel in it, a rate's sign is
// rounding noise.
constexpr double rateDeadBand = 1e-12;

// Multiple of the solver's tolerance on x below which the tracking error is
// the solver's own.
constexpr double errorFloorFactor = 1e3;

std::size_t at(DriveSignal signal) {
    return static_cast<std::size_t>(signal);
}

int confidentSign(double rate, double scale) {
    if (!(std::abs(rate) > rateDeadBand * scale)) return 0;
    return rate > 0.0 ? 1 : -1;
}

}  // namespace

void requireUsableForwardParameters(const DriveParameters& plant, const std::string& who) {
    const std::string unusable = unusableForwardParameter(plant);
    if (!unusable.empty()) {
        throw UserError(who + ": parameter " + inQuotes(unusable) +
                        " must be finite (and non-zero) for the forward model");
    }
}

TrackingCheck::TrackingCheck(const DriveParameters& plant, VoltageSource& voltage, TrackingCheckSetup setup)
    : parameters_(plant), voltage_(voltage), setup_(std::move(setup)) {
    requireUsableForwardParameters(plant, "--check");
}

TrackingCheck::~TrackingCheck() = default;

void TrackingCheck::addSample(const TrajectorySample& sample, double voltage) {
    if (!solver_) {
        start(sample);
    } else {
        voltage_.enterInterval(previous_.t, previousVoltage_, sample.t, voltage);
        advanceTo(sample);
    }
    ++report_.samples;
    report_.lastTime = sample.t;
    // At a sample the block's own V and the sample's z are what counts.
    Instant atSample = last_;
    atSample.value[at(DriveSignal::voltage)] = voltage;
    atSample.value[at(DriveSignal::trackingError)] = state_[stateX] - sample.z[0];
    atSample.errorKnown = true;
    observe(atSample);
    previous_ = sample;
    previousVoltage_ = voltage;
}

void TrackingCheck::start(const TrajectorySample& sample) {
    state_ = consistentState(parameters_, sample.z);
    for (double value : state_) {
        if (!std::isfinite(value)) {
            throw UserError("the trajectory's first sample at t = " + numberText(sample.t) +
                            " gives no finite initial state");
        }
    }
    solver_ = std::make_unique<ForwardSolver>(parameters_, voltage_, sample.t, state_);
    errorFloor_ = errorFloorFactor * solver_->absoluteTolerance(stateX);
    last_ = instantAt(sample.t, state_, &sample.z);
    report_.firstTime = sample.t;
}

void TrackingCheck::advanceTo(const TrajectorySample& sample) {
    // Samples may lie far apart in a table; a step count per interval this
    // large means the solver is creeping, not integrating.
    constexpr long stepLimit = 1000000;
    double reached = previous_.t;
    for (long steps = 0; reached < sample.t; ++steps) {
        if (steps == stepLimit) {
            throw UserError("the forward model could not be integrated from t = " + numberText(previous_.t) +
                            " to t = " + numberText(sample.t) + ": more than a million solver steps");
        }
        reached = solver_->step(previous_.t, sample.t);
        state_ = solver_->state();
        const Instant right = instantAt(reached, state_, nullptr);
        scanStep(last_, right);
        last_ = right;
        if (reached < sample.t) observe(right);  // the sample itself is observed by addSample
    }
}

TrackingCheck::Instant TrackingCheck::instantAt(double t, const ForwardState& y,
                                                 const std::array<double, trajectoryOrder>* z) const {
    const DriveParameters& p = parameters_;
    Instant instant;
    instant.t = t;
    const double v = voltage_.voltageAt(t);
    ForwardState dydt{};
    forwardDerivatives(p, v, y.data(), dydt.data());
    const double force = p.cgear * (y[statePhi] - p.i * y[stateX]);
    instant.value = {v, y[stateI], y[stateOmega], 0.0};
    instant.rate = {voltage_.rateAt(t), dydt[stateI], dydt[stateOmega], 0.0};
    // A source's rate is already 0 where V is flat as far as rounding can tell.
    instant.rateScale = {0.0,
                         (std::abs(v) + std::abs(p.R * y[stateI]) + std::abs(p.K * y[stateOmega])) / std::abs(p.L),
                         (std::abs(p.K * y[stateI]) + std::abs(p.dvrot * y[stateOmega]) + std::abs(force / p.i)) /
                             std::abs(p.J),
                         0.0};
    std::array<double, trajectoryOrder> reference{};
    if (setup_.reference) {
        reference = setup_.reference->at(t);
        z = &reference;
        instant.errorRateKnown = true;
        instant.rate[at(DriveSignal::trackingError)] = y[stateV] - reference[1];
        instant.rateScale[at(DriveSignal::trackingError)] = std::abs(y[stateV]) + std::abs(reference[1]);
    }
    if (z) {
        instant.errorKnown = true;
        instant.value[at(DriveSignal::trackingError)] = y[stateX] - (*z)[0];
    }
    return instant;
}

TrackingCheck::Instant TrackingCheck::interpolatedAt(double t) const {
    return instantAt(t, solver_->stateAt(t), nullptr);
}

// One signal inside a step, for the searches there: a whole instant would
// also cost the voltage (the block's, for a move) and its rate at every probe.
double TrackingCheck::interpolatedValue(double t, DriveSignal signal) const {
    if (signal == DriveSignal::voltage) return voltage_.voltageAt(t);
    const ForwardState y = solver_->stateAt(t);
    switch (signal) {
        case DriveSignal::current: return y[stateI];
        case DriveSignal::speed: return y[stateOmega];
        default: return setup_.reference ? y[stateX] - setup_.reference->at(t)[0] : 0.0;
    }
}

void TrackingCheck::scanStep(const Instant& left, const Instant& right) {
    // Where a signal turns inside the step, its largest magnitude there.
    std::vector<Instant> inside;
    for (DriveSignal signal : driveSignals) {
        const std::size_t k = at(signal);
        if (signal == DriveSignal::trackingError) {
            if (!left.errorRateKnown || !right.errorRateKnown) continue;
            if (std::max(std::abs(left.value[k]), std::abs(right.value[k])) <= errorFloor_) continue;
        }
        const int before = confidentSign(left.rate[k], left.rateScale[k]);
        const int after = confidentSign(right.rate[k], right.rateScale[k]);
        if (before * after >= 0) continue;
        const Maximum turn =
            goldenMaximum([&](double t) { return interpolatedValue(t, signal); }, left.t, right.t);
        inside.push_back(interpolatedAt(turn.t));
    }
    std::sort(inside.begin(), inside.end(), [](const Instant& a, const Instant& b) { return a.t < b.t; });

    // A limit first broken in this step: where it was crossed.
    for (const Limit& limit : setup_.limits) {
        const std::size_t k = at(limit.signal);
        if (report_.firstViolations[k]) continue;
        if (limit.signal == DriveSignal::trackingError && !right.errorKnown) continue;
        std::optional<double> above;
        for (const Instant& instant : inside) {
            if (std::abs(instant.value[k]) > limit.value) {
                above = instant.t;
                break;
            }
        }
        if (!above && std::abs(right.value[k]) > limit.value) above = right.t;
        if (!above) continue;
        report_.firstViolations[k] =
            firstAbove([&](double t) { return interpolatedValue(t, limit.signal); }, limit.value, left.t, *above);
    }
    for (const Instant& instant : inside) observe(instant);
}

void TrackingCheck::observe(const Instant& instant) {
    for (DriveSignal signal : driveSignals) {
        if (signal == DriveSignal::trackingError && !instant.errorKnown) continue;
        const std::size_t k = at(signal);
        const double value = std::abs(instant.value[k]);
        report_.peaks[k].offer(value, instant.t);
        for (const Limit& limit : setup_.limits) {
            // Observations come in time order: the first one above stays.
            if (limit.signal == signal && !(value <= limit.value) && !report_.firstViolations[k]) {
                report_.firstViolations[k] = instant.t;
            }
        }
    }
}

}  // namespace drive
