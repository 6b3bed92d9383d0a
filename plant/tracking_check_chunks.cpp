// The check in chunks: addSample's work cut in three, each part on the
// figures the one before left, so that every sum and every decision is the
// one-thread check's own, in its order.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "step_interior.h"
#include "step_voltage_samples.h"
#include "tracking_check.h"

namespace drive {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

std::size_t at(DriveSignal signal) {
    return static_cast<std::size_t>(signal);
}

}  // namespace

const StepVoltage& TrackingCheck::chunkStep(const Chunk& chunk, std::size_t k, double previous,
                                            StepVoltage& scratch) const {
    if (!chunk.steps.empty()) return chunk.steps[k];
    if (nodes_.count() > 2) throw std::logic_error("a chunk of a move without its steps' V");
    describeSamplesStep(previous, chunk.voltages[k], scratch);
    return scratch;
}

// The state alone, as addSample takes it on; the chunk's last instant for
// the next. It stops short of the first sample addSample would refuse.
void TrackingCheck::propagateChunk(Chunk& chunk, ChunkStates& states) {
    chunk.startedBefore = started_;
    chunk.sampleBefore = previous_;
    chunk.voltageBefore = previousVoltage_;
    chunk.stateBefore = state_;
    chunk.atSampleBefore = lastPropagated_;
    chunk.propagated = 0;
    if (propagationEnded_) return;
    if (states.records.size() < chunk.samples.size()) states.records.resize(chunk.samples.size());
    std::size_t k = 0;
    if (!started_ && k < chunk.usable) {
        // The run's first sample: the state consistent with it.
        const TrajectorySample& sample = chunk.samples[0];
        const double voltage = chunk.voltages[0];
        const ForwardState state = initialState(sample, voltage);
        if (std::isfinite(voltage) && isFinite(state)) {
            takeInitialState(state, sample);
            states.records[0] = {0.0, 0.0, state_};
            previous_ = sample;
            previousVoltage_ = voltage;
            k = 1;
        }
    }
    // Kept in locals along the chunk, and stored back at its end.
    ForwardState state = state_;
    double timeBefore = previous_.t, voltageBefore = previousVoltage_;
    const bool table = chunk.steps.empty();
    if (table && nodes_.count() > 2) throw std::logic_error("a chunk of a move without its steps' V");
    for (; started_ && k < chunk.usable; ++k) {
        const double t = chunk.samples[k].t;
        const double voltage = chunk.voltages[k];
        if (!std::isfinite(voltage)) break;
        if (!table && !chunk.steps[k].finite) break;
        SampleRecord& record = states.records[k];
        record.heatLength = 0.0;
        // A table's V is its samples': held, or linear between them, as
        // describe() gives it (both ends finite by now).
        const std::array<double, 2> ends{voltageBefore, voltage};
        const int degree = table ? nodes_.degree() : chunk.steps[k].fewestDegree;
        const std::span<const double> fewest = table ? std::span<const double>(ends.data(), nodes_.count())
                                                     : std::span<const double>(chunk.steps[k].fewest);
        const bool constant = table ? ends[0] == ends[nodes_.count() - 1] : chunk.steps[k].constant;
        const double h = t - timeBefore;
        if (h > 0.0) {
            state = maps_.propagate(state, degree, fewest, constant, h, record.beforeSliver, record.sliver,
                                    record.rate);
            const double norm = plantNorm_ * h;
            if (StepInterior::follows(norm) && !(norm > 1.0)) record.heatLength = heat_.shortStepLength(h);
        } else {
            record.beforeSliver = state;
            record.sliver = 0.0;
        }
        if (currentFollowsVoltage_) state[stateI] = currentOf(model_, state, voltage);
        timeBefore = t;
        voltageBefore = voltage;
    }
    chunk.propagated = started_ ? k : 0;
    if (chunk.propagated > 0) {
        state_ = state;
        previous_ = chunk.samples[chunk.propagated - 1];
        previousVoltage_ = chunk.voltages[chunk.propagated - 1];
    }
    propagationEnded_ = chunk.propagated < chunk.samples.size();
    if (!propagationEnded_ && chunk.propagated > 0) {
        const std::size_t last = chunk.propagated - 1;
        const bool first = last == 0 && !chunk.startedBefore;
        const TrajectorySample& before = last == 0 ? chunk.sampleBefore : chunk.samples[last - 1];
        const double voltageBefore = last == 0 ? chunk.voltageBefore : chunk.voltages[last - 1];
        StepVoltage scratch;
        ForwardState stepEnd;
        instantAt(states.records[last], first ? 0.0 : chunk.samples[last].t - before.t, chunk.samples[last],
                  chunk.voltages[last], first ? scratch : chunkStep(chunk, last, voltageBefore, scratch),
                  lastPropagated_, stepEnd);
    }
}

void TrackingCheck::instantAt(const SampleRecord& record, double h, const TrajectorySample& sample, double voltage,
                              const StepVoltage& step, Instant& instant, ForwardState& stepEnd) const {
    stepEnd = record.beforeSliver;
    if (h > 0.0) {
        const double perSecond = 1.0 / h;
        const double before = step.values[nodes_.count() - 1];
        StateRate::Lanes rate, rateScale;
        const auto last = static_cast<std::size_t>(std::min(step.fewestDegree, nodes_.degree()));
        if (record.sliver != 0.0) {
            // The sliver as the propagation went on by it: its rate, the same bits.
            rate = record.rate;
            rateScale = stateRate_.scale(record.beforeSliver, step.fewest[last]);
            for (std::size_t row = 0; row < forwardStateCount; ++row) stepEnd[row] += record.sliver * rate[row];
        } else {
            stateRate_.rateAndScale(record.beforeSliver, step.fewest[last], rate, rateScale);
        }
        endOfStep(instant, sample.t, stepEnd, before, step.endSlope * perSecond, step.slopeScale * perSecond,
                  sample.z, rate, rateScale);
    } else {
        endOfStep(instant, sample.t, stepEnd, voltage, 0.0, 0.0, sample.z);
    }
}

// The instants of scanStep, and what of its decision needs no peak nor limit
// so far: the signals it may search for, and a step's search inputs
// wherever one may come.
void TrackingCheck::analyseChunk(Chunk& chunk, const ChunkStates& states, HeatIntegrals::Rules& rules) const {
    chunk.kinds.assign(chunk.propagated, 0);
    chunk.shares.assign(chunk.propagated, HeatShares{});
    chunk.atSamples.resize(chunk.propagated);
    chunk.values.resize(chunk.propagated);
    chunk.candidates.clear();
    chunk.stretches.clear();
    chunk.samplesPeaks.clear();
    // The step's ends, swapped from step to step as addSample swaps them.
    std::array<Instant, 2> ends{chunk.atSampleBefore, Instant{}};
    Instant* left = &ends[0];
    Instant* right = &ends[1];
    TrajectorySample sampleBefore = chunk.sampleBefore;
    double voltageBefore = chunk.voltageBefore;
    ForwardState y0 = chunk.stateBefore;
    bool started = chunk.startedBefore;
    StepVoltage scratch;
    // The peaks at the samples since the last step that may be searched, as
    // Peak::offer takes them: below every magnitude before the first, the
    // first nan kept.
    constexpr double none = -1.0;
    InstantValues largest, largestAt;
    largest.fill(none);
    std::uint32_t stretchBegin = 0;
    // The largest magnitude of each signal at the chunk's samples so far
    // (a nan left out: after it the fold's peak is nan).
    InstantValues chunkPeaks;
    chunkPeaks.fill(none);
    const auto offer = [&](const InstantValues& values, double t) {
        for (std::size_t s = 0; s < instantSignalCount; ++s) {
            const double magnitude = std::abs(values[s]);
            chunkPeaks[s] = std::max(chunkPeaks[s], magnitude);
            if (magnitude <= largest[s] || std::isnan(largest[s])) continue;
            largest[s] = magnitude;
            largestAt[s] = t;
        }
    };
    const auto endStretch = [&](std::size_t end) {
        SamplesPeaks peaks{stretchBegin, static_cast<std::uint32_t>(chunk.samplesPeaks.size()), 0, false};
        peaks.oneSample = end == stretchBegin + 1 && !(chunk.kinds[stretchBegin] & SampleKind::jumps);
        for (std::size_t s = 0; s < instantSignalCount && !peaks.oneSample; ++s) {
            if (largest[s] == none) continue;
            peaks.signals |= static_cast<std::uint8_t>(1u << s);
            chunk.samplesPeaks.push_back({largest[s], largestAt[s]});
        }
        chunk.stretches.push_back(peaks);
        largest.fill(none);
        stretchBegin = static_cast<std::uint32_t>(end);
    };
    for (std::size_t k = 0; k < chunk.propagated; ++k) {
        const SampleRecord& record = states.records[k];
        const TrajectorySample& sample = chunk.samples[k];
        const double voltage = chunk.voltages[k];
        std::uint8_t& kind = chunk.kinds[k];
        ForwardState atSample;
        if (!started) {
            kind = SampleKind::first;
            instantAt(record, 0.0, sample, voltage, scratch, *right, atSample);
            started = true;
        } else {
            const StepVoltage& step = chunkStep(chunk, k, voltageBefore, scratch);
            const double h = sample.t - sampleBefore.t;
            instantAt(record, h, sample, voltage, step, *right, atSample);
            if (h > 0.0) {
                const double slopeScale = step.slopeScale * (1.0 / h);
                if (nodes_.degree() == 0 || currentFollowsVoltage_) {
                    endOfStep(*left, sampleBefore.t, y0, step.values[0], step.startSlope / h, slopeScale,
                              sampleBefore.z);
                }
                setVoltage(*left, step.values[0], step.startSlope * (1.0 / h), slopeScale);
                const double norm = plantNorm_ * h;
                if (!StepInterior::follows(norm)) {
                    kind |= SampleKind::sampledOnly;
                    if (!StepInterior::follows(normWithoutInductance_ * h)) kind |= SampleKind::tooLongWithoutInductance;
                    const std::size_t current = at(DriveSignal::current), v = at(DriveSignal::voltage);
                    chunk.shares[k] = HeatIntegrals::sampledStep(h, left->value[current], left->value[v],
                                                                 right->value[current], right->value[v]);
                } else {
                    const bool longStep = norm > 1.0 || step.leavesItsCubic;
                    // By DriveSignal, as the candidate keeps them.
                    std::uint8_t aboveFloor = 0, turns = 0, turning = 0;
                    for (const std::size_t s : followedSignals_) {
                        const double larger = largerAtEnds(s, *left, *right);
                        if (larger <= floor_[s]) continue;
                        const auto bit = static_cast<std::uint8_t>(1u << s);
                        aboveFloor |= bit;
                        if (longStep) {
                            turning |= bit;
                            continue;
                        }
                        // No higher than the chunk's samples so far, the
                        // fold will not search it, whatever the turn test
                        // says: its peak by then is at least as high (or
                        // nan), and a limit below the bound was broken at
                        // one of those samples (the torque's at the
                        // current's, K I being |K| |I| to the bit).
                        if (boundWithin(s, *left, *right, h, larger) <= chunkPeaks[s]) continue;
                        if (mayTurn(s, *left, *right, h)) turns |= bit;
                    }
                    turning |= turns;
                    // A limit first broken at the sample: the limits broken
                    // before are at least these.
                    bool limitMayBreak = false;
                    for (const std::size_t s : watchedSignals_) {
                        limitMayBreak = limitMayBreak || std::abs(right->value[s]) > *limitValue_[s];
                    }
                    if (limitMayBreak) kind |= SampleKind::limitMayBreak;
                    if (turning != 0 || limitMayBreak) {
                        kind |= SampleKind::mayBeSearched;
                        endStretch(k);
                        SearchCandidate& candidate = chunk.candidates.emplace_back();
                        candidate = {turning, aboveFloor, turns, longStep, {}, y0, sampleBefore.t};
                        for (const std::size_t s : followedSignals_) {
                            candidate.bound[s] = boundWithin(s, *left, *right, h, largerAtEnds(s, *left, *right));
                        }
                    }
                    // A long step's shares come with its search.
                    if (!(norm > 1.0)) chunk.shares[k] = rules.shortStep(y0, step, h, record.heatLength);
                }
            }
            if (currentFollowsVoltage_) atSample[stateI] = currentOf(model_, atSample, voltage);
        }
        chunk.values[k] = right->value;
        chunk.atSamples[k] = {atSample[stateI], atSample[stateX], atSample[stateOmega]};
        offer(right->value, sample.t);
        if (!(kind & SampleKind::first) && right->value[at(DriveSignal::voltage)] != voltage) {
            kind |= SampleKind::jumps;
            offer(valuesAfterJump(right->value, atSample[stateI], voltage), sample.t);
        }
        std::swap(left, right);
        sampleBefore = sample;
        voltageBefore = voltage;
        y0 = atSample;
    }
    endStretch(chunk.propagated);
}

// At most samples the fold only adds the step's heat shares: it comes to
// the chunk's candidates for a search, and to its first and last samples,
// apart.
void TrackingCheck::foldSamples(const Chunk& chunk, std::size_t begin, std::size_t end) {
    if (begin == 0) candidatesFolded_ = 0;
    const std::size_t usable = std::min(end, chunk.propagated);
    if (begin > usable) refuseSample(chunk, usable);  // past a sample it refused
    std::uint64_t sampledOnly = 0;
    bool tooLongWithoutInductance = false;
    const std::span<const HeatShares> shares(chunk.shares);
    std::size_t unadded = begin;  // the first sample whose shares are still to be added
    for (std::size_t k = begin; k < usable; ++k) {
        const std::uint8_t kind = chunk.kinds[k];
        sampledOnly += (kind & SampleKind::sampledOnly) ? 1 : 0;
        tooLongWithoutInductance |= (kind & SampleKind::tooLongWithoutInductance) != 0;
        if (kind & (SampleKind::first | SampleKind::mayBeSearched)) [[unlikely]] {
            // A search may add a long step's heat: the shares before it first.
            heat_.add(shares.subspan(unadded, k - unadded));
            unadded = k;
            if (kind & SampleKind::first) report_.firstTime = chunk.samples[k].t;
            if (kind & SampleKind::mayBeSearched) foldCandidate(chunk, k);
        }
    }
    heat_.add(shares.subspan(unadded, usable - unadded));
    report_.stepsSampledOnly += sampledOnly;
    report_.tooLongWithoutInductance |= tooLongWithoutInductance;
    if (usable > begin) {
        report_.samples += usable - begin;
        report_.lastTime = chunk.samples[usable - 1].t;
    }
    if (usable == chunk.propagated && usable > begin) {
        // The samples since the last search, the last one's signals with
        // them (after V's jump, where it jumps, as addSample leaves them).
        offerSamplesPeaks(chunk, chunk.candidates.size(), chunk.propagated);
        const InstantValues atSample = signalsAt(chunk, usable - 1);
        std::copy_n(atSample.begin(), instantSignalCount, signals_.begin());
    }
    if (end > usable) refuseSample(chunk, usable);
}

// The peaks since the last candidate first, then the search as scanStep
// decides it.
void TrackingCheck::foldCandidate(const Chunk& chunk, std::size_t k) {
    const std::size_t index = candidatesFolded_++;
    offerSamplesPeaks(chunk, index, k);
    const SearchCandidate& candidate = chunk.candidates.at(index);
    const InstantValues& values = chunk.values[k];
    const bool limitBroken = (chunk.kinds[k] & SampleKind::limitMayBreak) && limitFirstBrokenAt(values);
    if (candidate.turning == 0 && !limitBroken) return;
    SignalFlags searched{};
    // Above its floor or not is all the larger magnitude decides.
    const bool anySearched = signalsToSearch(
        candidate.longStep, [&](std::size_t s) { return (candidate.aboveFloor >> s & 1u) ? infinity : -infinity; },
        [&](std::size_t s, double) { return candidate.bound[s]; },
        [&](std::size_t s) { return (candidate.turns >> s & 1u) != 0; }, searched);
    if (!anySearched && !limitBroken) return;
    // The search asks of the step's ends their times and the signals at its end.
    Instant left, right;
    left.t = candidate.t0;
    right.t = chunk.samples[k].t;
    right.value = values;
    StepVoltage scratch;
    const double voltageBefore = k == 0 ? chunk.voltageBefore : chunk.voltages[k - 1];
    searchStep(left, right, candidate.y0, chunkStep(chunk, k, voltageBefore, scratch), searched);
}

void TrackingCheck::offerSamplesPeaks(const Chunk& chunk, std::size_t stretch, std::size_t end) {
    const SamplesPeaks& peaks = chunk.stretches[stretch];
    std::size_t next = peaks.first;
    for (DriveSignal signal : instantSignals) {
        const std::size_t s = at(signal);
        if (!peaks.oneSample && !(peaks.signals >> s & 1u)) continue;
        const SamplesPeaks::Peak peak =
            peaks.oneSample ? SamplesPeaks::Peak{std::abs(chunk.values[peaks.begin][s]), chunk.samples[peaks.begin].t}
                            : chunk.samplesPeaks[next++];
        if (peak.value <= unchanging_[s]) continue;
        if (unbrokenLimit_[s] && !(peak.value <= *unbrokenLimit_[s])) {
            breakLimit(signal, firstSampleAbove(chunk, s, peaks.begin, end, *unbrokenLimit_[s]));
        }
        observeSignal(signal, peak.value, peak.t);
    }
}

// Where a limit is first broken among the chunk's samples from `begin` to
// `end`, as observing them one by one finds it.
double TrackingCheck::firstSampleAbove(const Chunk& chunk, std::size_t signal, std::size_t begin, std::size_t end,
                                       double limit) const {
    for (std::size_t k = begin; k < end; ++k) {
        if (!(std::abs(chunk.values[k][signal]) <= limit)) return chunk.samples[k].t;
        if ((chunk.kinds[k] & SampleKind::jumps) &&
            !(std::abs(valuesAfterJump(chunk.values[k], chunk.atSamples[k].current, chunk.voltages[k])[signal]) <=
              limit)) {
            return chunk.samples[k].t;
        }
    }
    throw std::logic_error("a stretch's peak above a limit that none of its samples breaks");
}

TrackingCheck::InstantValues TrackingCheck::signalsAt(const Chunk& chunk, std::size_t k) const {
    if (!(chunk.kinds[k] & SampleKind::jumps)) return chunk.values[k];
    return valuesAfterJump(chunk.values[k], chunk.atSamples[k].current, chunk.voltages[k]);
}

TrackingCheck::FoldedSample TrackingCheck::folded(const Chunk& chunk, std::size_t k) const {
    const AtSample& state = chunk.atSamples[k];
    FoldedSample sample{state.x, state.current, state.omega, {}};
    const InstantValues values = signalsAt(chunk, k);
    std::copy_n(values.begin(), instantSignalCount, sample.signals.begin());
    sample.signals[at(DriveSignal::rmsCurrent)] = rmsCurrentOver(report_, heat_.currentSquared(), state.current);
    return sample;
}

// What addSample throws for the sample the propagation stopped at.
void TrackingCheck::refuseSample(const Chunk& chunk, std::size_t k) const {
    if (k < chunk.usable && k < chunk.samples.size()) {
        const TrajectorySample& sample = chunk.samples[k];
        const double voltage = chunk.voltages[k];
        const bool inStep = report_.samples > 0;
        StepVoltage scratch;
        const double before = k == 0 ? chunk.voltageBefore : chunk.voltages[k - 1];
        const StepVoltage& step = inStep ? chunkStep(chunk, k, before, scratch) : scratch;
        requireFiniteVoltage(nodes_, inStep, report_.lastTime, sample.t, voltage, step, report_.samples + 1);
        if (!inStep) requireFiniteInitialState(initialState(sample, voltage), sample.t);
    }
    throw std::logic_error("a chunk's sample folded that was not propagated");
}

}  // namespace drive
