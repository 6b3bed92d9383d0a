#include "tracking_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "interval_search.h"
#include "number_text.h"
#include "step_voltage_samples.h"
#include "step_interior.h"
#include "user_error.h"

namespace drive {
namespace {

constexpr std::size_t n = forwardStateCount;
constexpr double infinity = std::numeric_limits<double>::infinity();

std::size_t at(DriveSignal signal) {
    return static_cast<std::size_t>(signal);
}

LinearForwardModel usableModel(const DriveParameters& plant) {
    requireUsableForwardParameters(plant, "--check");
    return linearForwardModel(plant);
}

// |A| of the plant with its inductance left out; inf where that is no other
// plant (L = 0 already) or none at all (R = 0 too).
double normWithoutInductance(const DriveParameters& plant) {
    if (plant.L == 0.0) return infinity;
    DriveParameters reduced = plant;
    reduced.L = 0.0;
    if (!unusableForwardParameter(reduced).empty()) return infinity;
    return columnSumNorm(linearForwardModel(reduced));
}

int degreeOf(const VoltageSource& voltage) {
    return std::clamp(voltage.degreeBetweenSamples(), 0, maxVoltageDegree);
}

// v' of the mass: A's row of v times y, and the brake's offset.
double accelerationOf(const LinearForwardModel& model, const ForwardState& y) {
    double sum = model.c[stateV];
    for (std::size_t column = 0; column < n; ++column) sum += model.A[stateV * n + column] * y[column];
    return sum;
}

// max |s| over [a, b] of each wanted signal s: the best of `probes` evenly
// spaced probes, refined by golden-section search between its neighbours.
// One evaluation of `all` a probe gives every signal; `one(signal, t)` one
// of them, for the refinement.
template <class All, class One>
std::array<std::optional<Maximum>, driveSignalCount> largestMagnitudes(All&& all, One&& one,
                                                                      const std::array<bool, driveSignalCount>& wanted,
                                                                      double a, double b, std::size_t probes) {
    const double width = (b - a) / static_cast<double>(probes - 1);
    const auto probe = [&](std::size_t k) { return k + 1 == probes ? b : a + static_cast<double>(k) * width; };
    std::array<std::size_t, driveSignalCount> best{};
    std::array<double, driveSignalCount> bestValue{};
    bestValue.fill(-1.0);
    for (std::size_t k = 0; k < probes; ++k) {
        const auto values = all(probe(k));
        for (std::size_t s = 0; s < driveSignalCount; ++s) {
            if (wanted[s] && std::abs(values[s]) > bestValue[s]) {
                bestValue[s] = std::abs(values[s]);
                best[s] = k;
            }
        }
    }
    std::array<std::optional<Maximum>, driveSignalCount> found;
    for (std::size_t s = 0; s < driveSignalCount; ++s) {
        if (!wanted[s]) continue;
        const auto signal = static_cast<DriveSignal>(s);
        const Maximum refined = goldenMaximum([&](double t) { return one(signal, t); },
                                              probe(best[s] == 0 ? 0 : best[s] - 1),
                                              probe(std::min(best[s] + 1, probes - 1)));
        found[s] = refined.value > bestValue[s] ? refined : Maximum{probe(best[s]), bestValue[s]};
    }
    return found;
}

// The first time in [a, b] where |f| exceeds `level`, given it does at b
// and does not at a.
template <class F>
double firstCrossing(F&& f, double level, double a, double b, std::size_t probes) {
    const double width = (b - a) / static_cast<double>(probes - 1);
    double below = a;
    for (std::size_t k = 1; k < probes; ++k) {
        const double t = k + 1 == probes ? b : a + static_cast<double>(k) * width;
        if (std::abs(f(t)) > level) return firstAbove(f, level, below, t);
        below = t;
    }
    return b;
}

}  // namespace

void requireUsableForwardParameters(const DriveParameters& plant, const std::string& who) {
    const std::string problem = forwardParameterProblem(plant);
    if (!problem.empty()) throw UserError(who + ": " + problem);
}

TrackingCheck::TrackingCheck(const DriveParameters& plant, VoltageSource& voltage, TrackingCheckSetup setup)
    : parameters_(plant),
      model_(usableModel(plant)),
      nodes_(VoltageNodes::ofDegree(degreeOf(voltage))),
      maps_(model_, nodes_),
      interiorMaps_(model_, nodes_),
      heat_(model_, nodes_),
      stateRate_(model_),
      voltage_(voltage),
      setup_(std::move(setup)),
      plantNorm_(columnSumNorm(model_)),
      normWithoutInductance_(normWithoutInductance(plant)) {
    report_.voltageDegree = nodes_.degree();
    currentFollowsVoltage_ = currentFollowsVoltage(parameters_);
    // Followed between the samples: V where it moves there, the tracking
    // error where z is known there.
    followed_.fill(true);
    followed_[at(DriveSignal::voltage)] = nodes_.degree() > 0;
    followed_[at(DriveSignal::trackingError)] = setup_.reference != nullptr;
    // K I turns where I does: the current's search serves both. The rms is
    // no signal at an instant.
    followed_[at(DriveSignal::torque)] = false;
    followed_[at(DriveSignal::rmsCurrent)] = false;
    floor_.fill(-1.0);
    for (const Limit& limit : setup_.limits) {
        if (limit.signal == DriveSignal::rmsCurrent) continue;  // judged at the run's end
        std::optional<double>& watched = unbrokenLimit_[at(limit.signal)];
        watched = std::min(watched.value_or(limit.value), limit.value);
    }
    limitValue_ = unbrokenLimit_;
    for (DriveSignal signal : instantSignals) {
        const std::size_t k = at(signal);
        if (followed_[k]) followedSignals_.push_back(k);
        // Between the samples the tracking error is known only with z.
        if (signal == DriveSignal::trackingError && !setup_.reference) continue;
        if (unbrokenLimit_[k]) watchedSignals_.push_back(k);
    }
    for (std::size_t row = 0; row < n; ++row) {
        if (model_.currentFromState[row] != 0.0) currentRows_.push_back(row);
    }
}

TrackingCheck::~TrackingCheck() = default;

void TrackingCheck::addSample(const TrajectorySample& sample, double voltage) {
    if (!started_) {
        addSample(sample, voltage, StepVoltage{});
        return;
    }
    const std::size_t count = nodes_.count();
    if (count <= 2) {
        describeSamplesStep(previousVoltage_, voltage, streamed_);
    } else {
        const NodeValues v = voltagesAtNodes(voltage_, nodes_, previous_.t, previousVoltage_, sample.t, voltage);
        nodes_.describe(std::span<const double>(v.data(), count), streamed_);
    }
    addSample(sample, voltage, streamed_);
}

void TrackingCheck::addSample(const TrajectorySample& sample, double voltage, const StepVoltage& step) {
    const double h = sample.t - previous_.t;
    requireFiniteVoltage(nodes_, started_, previous_.t, sample.t, voltage, step, report_.samples + 1);
    if (!started_) {
        start(sample, voltage);
        return;
    }
    if (h > 0.0) {
        StateRate::Lanes endRate, endRateScale;
        const ForwardState next =
            maps_.propagate(state_, step.fewestDegree, step.fewest, step.constant, h, endRate, endRateScale);
        // V's slopes per second (they only steer the searches: one division).
        const double perSecond = 1.0 / h;
        const double slopeScale = step.slopeScale * perSecond;
        // The state's rates are those the last step left, but where V jumps
        // at the sample (a held V), and the current's where V's rate does
        // (the current following V).
        Instant& left = *last_;
        Instant& right = last_ == &ends_[0] ? ends_[1] : ends_[0];
        if (nodes_.degree() == 0 || currentFollowsVoltage_) {
            endOfStep(left, previous_.t, state_, step.values[0], step.startSlope / h, slopeScale, previous_.z);
        }
        setVoltage(left, step.values[0], step.startSlope * perSecond, slopeScale);
        // V just before the sample: for a held V, the previous sample's.
        const double before = step.values[nodes_.count() - 1];
        // The state's rate as the propagation left it: before the sliver
        // between the step and its map's length, if any, which changes it
        // by some 1e-9 of |A| h, and only ever steers the searches.
        endOfStep(right, sample.t, next, before, step.endSlope * perSecond, slopeScale, sample.z, endRate,
                  endRateScale);
        scanStep(left, right, state_, step);
        state_ = next;
        last_ = &right;
        // Where V jumps the current following it jumps too: its value just
        // before the sample is the step's, and may be the peak.
        if (currentFollowsVoltage_) {
            observeSignal(DriveSignal::current, right.value[at(DriveSignal::current)], sample.t);
        }
    } else {
        // The same instant again: nothing moves.
        endOfStep(*last_, sample.t, state_, voltage, 0.0, 0.0, sample.z);
    }
    if (currentFollowsVoltage_) state_[stateI] = currentOf(model_, state_, voltage);
    if (last_->value[at(DriveSignal::voltage)] == voltage) {
        observe(*last_);
        std::copy_n(last_->value.begin(), instantSignalCount, signals_.begin());
    } else {
        // V jumps at the sample (a held V): what the signals were just
        // before it counts too, the power V I among them.
        observe(*last_);
        const InstantValues atSample = valuesAfterJump(last_->value, state_[stateI], voltage);
        observe(atSample, sample.t);
        std::copy_n(atSample.begin(), instantSignalCount, signals_.begin());
    }
    ++report_.samples;
    report_.lastTime = sample.t;
    previous_ = sample;
    previousVoltage_ = voltage;
}

ForwardState TrackingCheck::initialState(const TrajectorySample& sample, double voltage) const {
    ForwardState state = consistentState(parameters_, sample.z);
    state[stateI] = currentOf(model_, state, voltage);
    return state;
}

void TrackingCheck::takeInitialState(const ForwardState& state, const TrajectorySample& sample) {
    state_ = state;
    started_ = true;
    floor_[at(DriveSignal::trackingError)] = errorFloorFraction * std::max(1.0, std::abs(sample.z[0]));
}

void TrackingCheck::start(const TrajectorySample& sample, double voltage) {
    const ForwardState state = initialState(sample, voltage);
    requireFiniteInitialState(state, sample.t);
    takeInitialState(state, sample);
    report_.firstTime = sample.t;
    endOfStep(*last_, sample.t, state_, voltage, 0.0, 0.0, sample.z);
    observe(*last_);
    std::copy_n(last_->value.begin(), instantSignalCount, signals_.begin());
    ++report_.samples;
    report_.lastTime = sample.t;
    previous_ = sample;
    previousVoltage_ = voltage;
}

void TrackingCheck::endOfStep(Instant& instant, double t, const ForwardState& y, double voltage, double voltageRate,
                              double voltageRateScale, const std::array<double, trajectoryOrder>& z) const {
    StateRate::Lanes rate, rateScale;
    stateRate_.rateAndScale(y, voltage, rate, rateScale);
    endOfStep(instant, t, y, voltage, voltageRate, voltageRateScale, z, rate, rateScale);
}

void TrackingCheck::endOfStep(Instant& instant, double t, const ForwardState& y, double voltage, double voltageRate,
                              double voltageRateScale, const std::array<double, trajectoryOrder>& z,
                              const StateRate::Lanes& rate, const StateRate::Lanes& rateScale) const {
    instant.t = t;
    const auto set = [&](DriveSignal signal, double value, double signalRate, double scale) {
        instant.value[at(signal)] = value;
        instant.rate[at(signal)] = signalRate;
        instant.rateScale[at(signal)] = scale;
    };
    // I = C y + D V, I' = C y' + D V'.
    double currentRate = model_.currentFromVoltage * voltageRate;
    double currentRateScale = std::abs(model_.currentFromVoltage * voltageRate);
    for (const std::size_t row : currentRows_) {
        currentRate += model_.currentFromState[row] * rate[row];
        currentRateScale += std::abs(model_.currentFromState[row]) * rateScale[row];
    }
    // The full model's current is its state's, at every sample of most checks.
    const double current = currentFollowsVoltage_ ? currentOf(model_, y, voltage) : y[stateI];
    set(DriveSignal::current, current, currentRate, currentRateScale);
    set(DriveSignal::speed, y[stateOmega], rate[stateOmega], rateScale[stateOmega]);
    set(DriveSignal::trackingError, y[stateX] - z[0], y[stateV] - z[1], std::abs(y[stateV]) + std::abs(z[1]));
    const double K = parameters_.K;
    set(DriveSignal::torque, K * current, K * currentRate, std::abs(K) * currentRateScale);
    // v'' is A's row of v times y': V enters only I', which v' does not see.
    double jerk = 0.0, jerkScale = 0.0;
    for (std::size_t column = 0; column < n; ++column) {
        const double term = model_.A[stateV * n + column] * rate[column];
        jerk += term;
        jerkScale += std::abs(term);
    }
    set(DriveSignal::acceleration, rate[stateV], jerk, jerkScale);
    setVoltage(instant, voltage, voltageRate, voltageRateScale);
}

void TrackingCheck::recordIntegrals() const {
    report_.energy = heat_.energy();
    report_.copperLoss = parameters_.R * heat_.currentSquared();
}

double TrackingCheck::rmsCurrent() const {
    return rmsCurrentOver(report_, heat_.currentSquared(), state_[stateI]);
}

const TrackingReport& TrackingCheck::report() const {
    recordIntegrals();
    recordRmsCurrent(report_, rmsCurrent());
    return report_;
}

const std::array<double, driveSignalCount>& TrackingCheck::signals() const {
    signals_[at(DriveSignal::rmsCurrent)] = rmsCurrent();
    return signals_;
}

// Most steps need no search: the decision comes first and is cheap, the
// interior is built only for the steps searched. In a short step a signal's
// rate runs to zero at a turn without changing its sign, so the turn lies
// within h |rate| of an end's value: no higher than that, it can neither
// raise the peak nor break a limit not yet broken.
void TrackingCheck::scanStep(const Instant& left, const Instant& right, const ForwardState& y0,
                             const StepVoltage& v) {
    const double h = right.t - left.t;
    if (!StepInterior::follows(plantNorm_ * h)) {
        // No search could be trusted there; the samples themselves are exact.
        ++report_.stepsSampledOnly;
        report_.tooLongWithoutInductance |= !StepInterior::follows(normWithoutInductance_ * h);
        const std::size_t current = at(DriveSignal::current), voltage = at(DriveSignal::voltage);
        heat_.addSampledStep(h, left.value[current], left.value[voltage], right.value[current], right.value[voltage]);
        return;
    }
    const bool longStep = plantNorm_ * h > 1.0 || v.leavesItsCubic;
    SignalFlags searched{};
    const bool anySearched = signalsToSearch(
        longStep, [&](std::size_t k) { return largerAtEnds(k, left, right); },
        [&](std::size_t k, double larger) { return boundWithin(k, left, right, h, larger); },
        [&](std::size_t k) { return mayTurn(k, left, right, h); }, searched);
    if (anySearched || limitFirstBrokenAt(right)) searchStep(left, right, y0, v, searched);
    // A long step is searched, and integrated on its interior there.
    if (!(plantNorm_ * h > 1.0)) heat_.addShortStep(y0, v, h);
}

// The signals once V has jumped at a sample: the current under the new V,
// the torque, V and the power with it (setVoltage's values).
TrackingCheck::InstantValues TrackingCheck::valuesAfterJump(const InstantValues& before, double current,
                                                            double voltage) const {
    InstantValues values = before;
    values[at(DriveSignal::current)] = current;
    values[at(DriveSignal::torque)] = parameters_.K * current;
    values[at(DriveSignal::voltage)] = voltage;
    values[at(DriveSignal::power)] = voltage * values[at(DriveSignal::current)];
    return values;
}

bool TrackingCheck::limitFirstBrokenAt(const InstantValues& values) const {
    for (const std::size_t k : watchedSignals_) {
        if (unbrokenLimit_[k] && std::abs(values[k]) > *unbrokenLimit_[k]) return true;
    }
    return false;
}

void TrackingCheck::breakLimit(DriveSignal signal, double t) {
    report_.firstViolations[at(signal)] = t;
    unbrokenLimit_[at(signal)].reset();
}

void TrackingCheck::searchStep(const Instant& left, const Instant& right, const ForwardState& y0,
                               const StepVoltage& v, const SignalFlags& searched) {
    const double h = right.t - left.t;
    const StepInterior inside(model_, interiorMaps_, left.t, h, y0, std::span<const double>(v.values.data(), nodes_.count()));
    // I = C y + D V, from the components it needs.
    const auto currentAt = [&](double t) {
        if (!currentFollowsVoltage_) return inside.componentAt(stateI, t);
        double current = model_.currentFromVoltage == 0.0 ? 0.0 : model_.currentFromVoltage * inside.voltageAt(t);
        for (std::size_t k = 0; k < n; ++k) {
            if (model_.currentFromState[k] != 0.0) current += model_.currentFromState[k] * inside.componentAt(k, t);
        }
        return current;
    };
    const auto signalAt = [&](DriveSignal signal, double t) {
        switch (signal) {
            case DriveSignal::voltage: return inside.voltageAt(t);
            case DriveSignal::current: return currentAt(t);
            case DriveSignal::speed: return inside.componentAt(stateOmega, t);
            case DriveSignal::torque: return parameters_.K * currentAt(t);
            case DriveSignal::power: return inside.voltageAt(t) * currentAt(t);
            case DriveSignal::acceleration: return accelerationOf(model_, inside.stateAt(t));
            default: return inside.componentAt(stateX, t) - setup_.reference->at(t)[0];
        }
    };

    std::array<std::optional<Maximum>, driveSignalCount> turns;
    if (std::find(searched.begin(), searched.end(), true) != searched.end()) {
        // One state a probe for all the signals searched.
        const auto all = [&](double t) {
            const ForwardState y = inside.stateAt(t);
            const double voltage = inside.voltageAt(t);
            std::array<double, driveSignalCount> values{};
            values[at(DriveSignal::voltage)] = voltage;
            const double current = currentFollowsVoltage_ ? currentOf(model_, y, voltage) : y[stateI];
            values[at(DriveSignal::current)] = current;
            values[at(DriveSignal::speed)] = y[stateOmega];
            values[at(DriveSignal::power)] = voltage * current;
            values[at(DriveSignal::acceleration)] = accelerationOf(model_, y);
            if (searched[at(DriveSignal::trackingError)]) {
                values[at(DriveSignal::trackingError)] = y[stateX] - setup_.reference->at(t)[0];
            }
            return values;
        };
        turns = largestMagnitudes(all, signalAt, searched, left.t, right.t, inside.probeCount());
        for (std::size_t k = 0; k < driveSignalCount; ++k) {
            if (turns[k]) report_.peaks[k].offer(turns[k]->value, turns[k]->t);
        }
    }
    const std::size_t current = at(DriveSignal::current), torque = at(DriveSignal::torque);
    if (turns[current]) {
        turns[torque] = Maximum{turns[current]->t, std::abs(parameters_.K) * turns[current]->value};
        report_.peaks[torque].offer(turns[torque]->value, turns[torque]->t);
    }
    // A peak gone nan takes no offers, and no bound is below it.
    for (std::size_t k = 0; k < driveSignalCount; ++k) {
        if (std::isnan(report_.peaks[k].value)) quiet_[k] = -infinity;
    }
    if (plantNorm_ * h > 1.0) heat_.addStep(inside, left.t, h);

    // A limit first broken in this step: where it was crossed.
    for (const Limit& limit : setup_.limits) {
        const std::size_t k = at(limit.signal);
        if (report_.firstViolations[k] || limit.signal == DriveSignal::rmsCurrent) continue;
        if (limit.signal == DriveSignal::trackingError && !setup_.reference) continue;
        // The earliest instant known to be above: the turn inside, else the end.
        std::optional<double> above;
        if (turns[k] && turns[k]->value > limit.value) above = turns[k]->t;
        if (!above && std::abs(right.value[k]) > limit.value) above = right.t;
        if (!above) continue;
        breakLimit(limit.signal, firstCrossing([&](double t) { return signalAt(limit.signal, t); }, limit.value,
                                               left.t, *above, inside.probeCount()));
    }
}

// Most samples raise no peak and break no limit: one comparison each.
void TrackingCheck::observe(const InstantValues& values, double t) {
    for (DriveSignal signal : instantSignals) {
        const std::size_t k = at(signal);
        if (std::abs(values[k]) <= unchanging_[k]) continue;
        observeSignal(signal, values[k], t);
    }
}

void TrackingCheck::observeSignal(DriveSignal signal, double signedValue, double t) {
    const std::size_t k = at(signal);
    const double value = std::abs(signedValue);
    Peak& peak = report_.peaks[k];
    peak.offer(value, t);
    // Observations come in time order: the first one above stays.
    if (unbrokenLimit_[k] && !(value <= *unbrokenLimit_[k])) breakLimit(signal, t);
    // Up to where an observation changes nothing: a peak of nan takes no
    // offers. Peaks only rise and limits only go, so between two
    // observations of a signal this bound can only be too low, which is safe.
    const double limit = unbrokenLimit_[k].value_or(infinity);
    const bool nan = std::isnan(peak.value);
    unchanging_[k] = nan ? limit : std::min(peak.value, limit);
    // A short step is searched for a peak above the peak, or for a limit.
    // The torque's limit is judged on the current's bound, K times apart:
    // the current leaves that to the full test.
    const bool torqueWatched = signal == DriveSignal::current && unbrokenLimit_[at(DriveSignal::torque)];
    quiet_[k] = nan || torqueWatched ? -infinity : unchanging_[k];
}

}  // namespace drive
