// Closing the loop on the block: the forward model, driven by the block's
// voltage, must reproduce the trajectory that the voltage was computed for.
// The model starts in the state consistent with the first sample (in its own
// parameters, which may differ from the block's). It is linear and
// time-invariant, and V between two samples is a polynomial in t (linear or
// held for a table, the block's own polynomial for a built-in move), so the
// state is propagated exactly from sample to sample by the step's affine map
// (step_map.h), computed once per plant and distinct step length: what
// remains is rounding. Samples arrive one at a time, so nothing of the
// trajectory is stored.
//
// The peaks are taken over the whole time span of the samples, not only at
// the samples. A step is searched inside where a signal may turn there: its
// rate changes sign between the ends (a rate within 1e-12 of the terms that
// cancel in it counting as no sign at all), or the cubic through the ends'
// values and rates turns inside, or the step is long for the plant (|A| h >
// 1) or for V (V leaves that cubic by more than 1e-3 of its size). There the
// exact state inside the step (step_interior.h) is probed evenly and the
// largest |s| refined by golden-section search, and a watched limit's first
// crossing found by bisection. The tracking error is followed between the
// samples only when z is known there (a built-in move), and searched only
// where it exceeds 1e-13 of the position's size: below that it is rounding.
// The torque K I, the power V I and the acceleration v' are searched as the
// other signals are (the torque on the current's turns); the integrals of
// I^2 and V I, from which come the rms current, the copper loss R times the
// first and the energy delivered, are taken over every step on its exact
// state (heat_integrals.h).
//
// A plant with L = 0 is the reduced model (forward_model.h): its current is
// read from V and omega wherever it is observed, and jumps where V does, so
// at such a sample both its value before and after count.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "forward_model.h"
#include "heat_integrals.h"
#include "index_list.h"
#include "interval_search.h"
#include "saturation.h"
#include "state_rate.h"
#include "step_map.h"
#include "trajectory_sample.h"
#include "voltage_source.h"

namespace drive {

struct TrackingReport {
    std::uint64_t samples = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
    std::array<Peak, driveSignalCount> peaks{};  // by DriveSignal
    FirstViolations firstViolations{};           // of the watched limits
    double energy = 0.0;      // delivered by the amplifier, the integral of V I over the run [J]
    double copperLoss = 0.0;  // the integral of R I^2 over the run [J]
    // V between the samples: 0 held, 1 linear, maxVoltageDegree the source's own polynomial.
    int voltageDegree = maxVoltageDegree;
    // Steps too long for the plant's fastest mode to be followed inside
    // (step_interior.h): their peaks are taken at the samples only, and the
    // integrals by the trapezoid on the exact values at the samples.
    std::uint64_t stepsSampledOnly = 0;
    // Whether one of them would be too long for the plant with L = 0 as
    // well: then a shorter step is the only cure.
    bool tooLongWithoutInductance = false;
    // Through a clipping amplifier (clipped_check.h) only.
    std::optional<SaturationFigures> saturation;

    const Peak& peak(DriveSignal signal) const { return peaks[static_cast<std::size_t>(signal)]; }
    const Peak& trackingError() const { return peak(DriveSignal::trackingError); }  // |x - z|
    const Peak& voltage() const { return peak(DriveSignal::voltage); }              // |V|
    const Peak& current() const { return peak(DriveSignal::current); }              // |I| of the model
    const Peak& speed() const { return peak(DriveSignal::speed); }                  // |omega| of the model
    const Peak& torque() const { return peak(DriveSignal::torque); }                // |K I|
    const Peak& power() const { return peak(DriveSignal::power); }                  // |V I|
    const Peak& acceleration() const { return peak(DriveSignal::acceleration); }    // |v'| of the mass
    // Over the run, at its end: the square root of the integral of I^2 over
    // its time span (|I| itself for a run of one instant).
    const Peak& rmsCurrent() const { return peak(DriveSignal::rmsCurrent); }
    std::vector<LimitVerdict> verdicts(const Limits& limits) const {
        return judgeLimits(peaks, firstViolations, limits);
    }
};

// The rms current over the samples so far, from the integral of I^2 over
// them; |I| itself, `current`, for a run of one instant.
inline double rmsCurrentOver(const TrackingReport& report, double currentSquared, double current) {
    const double span = report.lastTime - report.firstTime;
    return span > 0.0 ? std::sqrt(currentSquared / span) : std::abs(current);
}

// The rms current as the report's figure, judged at the run's end.
inline void recordRmsCurrent(TrackingReport& report, double rms) {
    Peak& figure = report.peaks[static_cast<std::size_t>(DriveSignal::rmsCurrent)];
    figure.value = rms;
    figure.t = report.lastTime;
    figure.seen = true;
}

struct TrackingCheckSetup {
    // z between the samples, when it is known there (a built-in move); else
    // the tracking error is taken at the samples only.
    const ContinuousTrajectory* reference = nullptr;
    // Each watched for the first time it is exceeded.
    Limits limits;
};

// Throws UserError, its message led by `who`, when a parameter makes the
// forward model unusable (see unusableForwardParameter).
void requireUsableForwardParameters(const DriveParameters& plant, const std::string& who);

class TrackingCheck {
public:
    // `plant` are the forward model's parameters (normally the block's).
    // Throws UserError when a parameter makes the model unusable.
    TrackingCheck(const DriveParameters& plant, VoltageSource& voltage, TrackingCheckSetup setup = {});
    ~TrackingCheck();
    TrackingCheck(const TrackingCheck&) = delete;
    TrackingCheck& operator=(const TrackingCheck&) = delete;

    // Each sample in time order with the block's voltage for it; V between
    // the samples comes from the voltage source. Throws UserError for a
    // voltage that is not finite, naming the sample.
    void addSample(const TrajectorySample& sample, double voltage);
    // The same with V already known at the nodes of the step that ends at
    // this sample (nodes(), of the source's degree; ignored for the first
    // sample): what lets many plants share one evaluation of the block.
    void addSample(const TrajectorySample& sample, double voltage, const StepVoltage& step);

    const TrackingReport& report() const;
    // The model's state at the last sample (for L = 0, I the current under
    // the sample's V).
    const ForwardState& state() const { return state_; }
    // Each signal at the last sample, signed (the rms current over the run so far).
    const std::array<double, driveSignalCount>& signals() const;
    const VoltageNodes& nodes() const { return nodes_; }

    // On several threads the check takes the samples a chunk at a time, in
    // three parts that are the one-thread check's own, so that its figures
    // keep their bits: propagateChunk, chunk after chunk in the samples'
    // order on any thread (the state from sample to sample); analyseChunk,
    // on any thread once its chunk is propagated (the signals at each
    // sample, the heat integrals' shares, what decides whether a step is
    // searched inside); and foldSamples, the chunk's samples in order on one
    // thread (the searches, peaks, limits and integrals). Then report() and
    // state() are the one-thread check's. Only for a table or for steps
    // whose V is given.
    struct Chunk;
    struct ChunkStates;  // what a chunk's propagation leaves for its analysis
    void propagateChunk(Chunk& chunk, ChunkStates& states);
    // `states` as the chunk's propagation left them, `rules` the thread's
    // own (heatRules()).
    void analyseChunk(Chunk& chunk, const ChunkStates& states, HeatIntegrals::Rules& rules) const;
    // The chunk's samples from `begin` to `end`, those before folded.
    // Throws UserError where the one-thread check would, for the first
    // sample it cannot take (a V or a state that is not finite).
    void foldSamples(const Chunk& chunk, std::size_t begin, std::size_t end);
    // Once sample k of the chunk is folded: the model's x, I and omega there
    // and its signals (the rms current over the run so far), as state() and
    // signals() give them on one thread.
    struct FoldedSample {
        double x = 0.0, current = 0.0, omega = 0.0;
        std::array<double, driveSignalCount> signals{};
    };
    FoldedSample folded(const Chunk& chunk, std::size_t k) const;
    std::unique_ptr<HeatIntegrals::Rules> heatRules() const { return std::make_unique<HeatIntegrals::Rules>(heat_); }

private:
    using InstantValues = std::array<double, driveSignalCount>;  // by DriveSignal
    // The signals at one end of a step, with their rates there and the
    // size of the terms that cancel in each rate.
    struct Instant {
        double t = 0.0;
        std::array<double, driveSignalCount> value{}, rate{}, rateScale{};
    };

    void start(const TrajectorySample& sample, double voltage);
    // The state consistent with the first sample, I under its V; taken,
    // with the tracking error's floor from the sample's size.
    ForwardState initialState(const TrajectorySample& sample, double voltage) const;
    void takeInitialState(const ForwardState& state, const TrajectorySample& sample);
    // A table's step, V held or linear between the samples' `before` and
    // `voltage`: the samples' own V are its nodes. At every sample: inline.
    void describeSamplesStep(double before, double voltage, StepVoltage& step) const {
        const std::array<double, 2> ends{before, voltage};
        nodes_.describe(std::span<const double>(ends.data(), nodes_.count()), step);
    }
    void endOfStep(Instant& instant, double t, const ForwardState& y, double voltage, double voltageRate,
                   double voltageRateScale, const std::array<double, trajectoryOrder>& z) const;
    // The same with the state's rate there and its scale known.
    void endOfStep(Instant& instant, double t, const ForwardState& y, double voltage, double voltageRate,
                   double voltageRateScale, const std::array<double, trajectoryOrder>& z,
                   const StateRate::Lanes& rate, const StateRate::Lanes& rateScale) const;
    using SignalFlags = std::array<bool, driveSignalCount>;  // by DriveSignal
    void scanStep(const Instant& left, const Instant& right, const ForwardState& y0, const StepVoltage& v);
    // Which signals a step that can be followed inside is searched for,
    // into `searched`, and whether any: by the larger magnitude at its
    // ends, larger(k), that plus h times the larger rate, bound(k, larger),
    // and whether the signal may turn there, turns(k), each asked only
    // where the test needs it.
    template <class Larger, class Bound, class Turns>
    bool signalsToSearch(bool longStep, Larger&& larger, Bound&& bound, Turns&& turns, SignalFlags& searched) const {
        bool any = false;
        // The torque's limit is the current's at K times less: K I turns where I does.
        const std::size_t current = static_cast<std::size_t>(DriveSignal::current);
        const std::size_t torque = static_cast<std::size_t>(DriveSignal::torque);
        const double K = std::abs(parameters_.K);
        for (const std::size_t k : followedSignals_) {
            const double top = larger(k);
            // The tracking error only above its rounding.
            if (top <= floor_[k]) continue;
            if (!longStep) {
                const double within = bound(k, top);
                // Below the peak and every limit not yet broken, at once.
                if (within <= quiet_[k]) continue;
                const bool belowLimit =
                    (!unbrokenLimit_[k] || within <= *unbrokenLimit_[k]) &&
                    (k != current || !unbrokenLimit_[torque] || K * within <= *unbrokenLimit_[torque]);
                // A peak of nan takes no offers: only a limit is left to search for.
                if (!(within > report_.peaks[k].value) && belowLimit) continue;
                if (!turns(k)) continue;
            }
            searched[k] = true;
            any = true;
        }
        return any;
    }
    // Fraction of the position's size below which the tracking error is rounding.
    static constexpr double errorFloorFraction = 1e-13;
    // The parts of a chunk's sample.
    struct SampleRecord;
    struct SampleKind;
    struct AtSample;
    struct SearchCandidate;
    struct SamplesPeaks;
    // Into the report, the peaks of the chunk's stretch of samples before
    // sample `end`.
    void offerSamplesPeaks(const Chunk& chunk, std::size_t stretch, std::size_t end);
    // Sample k of the chunk, one whose step may be searched.
    void foldCandidate(const Chunk& chunk, std::size_t k);
    double firstSampleAbove(const Chunk& chunk, std::size_t signal, std::size_t begin, std::size_t end,
                            double limit) const;
    // The signals at a sample, from what the propagation left there (h the
    // time since the sample before, 0 for the first).
    void instantAt(const SampleRecord& record, double h, const TrajectorySample& sample, double voltage,
                   const StepVoltage& step, Instant& instant, ForwardState& stepEnd) const;
    // V over the step that ends at sample k of the chunk, `previous` the V
    // before it, described into `scratch` for a table.
    const StepVoltage& chunkStep(const Chunk& chunk, std::size_t k, double previous, StepVoltage& scratch) const;
    [[noreturn]] void refuseSample(const Chunk& chunk, std::size_t k) const;
    InstantValues valuesAfterJump(const InstantValues& values, double current, double voltage) const;
    // The signals at sample k of the chunk as addSample leaves them: after
    // V's jump, where it jumps there.
    InstantValues signalsAt(const Chunk& chunk, std::size_t k) const;
    // Where a signal's rate changes sign in the step, or the cubic through
    // its ends turns inside. Asked at most samples: inline.
    bool mayTurn(std::size_t k, const Instant& left, const Instant& right, double h) const {
        const int before = confidentSign(left.rate[k], left.rateScale[k]);
        const int after = confidentSign(right.rate[k], right.rateScale[k]);
        if (before * after < 0) return true;
        if (before == after) {
            return before != 0 && hermiteTurns(left.value[k], right.value[k], left.rate[k] * h, right.rate[k] * h);
        }
        // One end at rest (a run's first sample that starts at a signal's
        // turn, say): the signal may still turn inside, and the cubic with
        // that end's rate at 0 says whether, the other end's sign for both
        // (the cubic read backwards where it is the left end at rest).
        return before != 0 ? hermiteTurns(left.value[k], right.value[k], left.rate[k] * h, 0.0)
                           : hermiteTurns(right.value[k], left.value[k], -right.rate[k] * h, 0.0);
    }
    // A signal's larger magnitude at a step's two ends, and that plus h
    // times its larger rate there: what a short step's search decision
    // weighs against the peak and the limits.
    static double largerAtEnds(std::size_t k, const Instant& left, const Instant& right) {
        return std::max(std::abs(left.value[k]), std::abs(right.value[k]));
    }
    static double boundWithin(std::size_t k, const Instant& left, const Instant& right, double h, double larger) {
        return larger + h * std::max(std::abs(left.rate[k]), std::abs(right.rate[k]));
    }
    // Below 1e-12 of the terms that cancel in it, a rate's sign is rounding noise.
    static int confidentSign(double rate, double scale) {
        if (!(std::abs(rate) > 1e-12 * scale)) return 0;
        return rate > 0.0 ? 1 : -1;
    }
    bool limitFirstBrokenAt(const Instant& instant) const { return limitFirstBrokenAt(instant.value); }
    bool limitFirstBrokenAt(const InstantValues& values) const;
    void breakLimit(DriveSignal signal, double t);
    void searchStep(const Instant& left, const Instant& right, const ForwardState& y0, const StepVoltage& v,
                    const SignalFlags& searched);
    void observe(const Instant& instant) { observe(instant.value, instant.t); }
    void observe(const InstantValues& values, double t);
    void observeSignal(DriveSignal signal, double value, double t);
    // V at an instant, and the power that follows from it; twice a sample.
    static void setVoltage(Instant& instant, double voltage, double rate, double rateScale) {
        const std::size_t v = static_cast<std::size_t>(DriveSignal::voltage);
        const std::size_t i = static_cast<std::size_t>(DriveSignal::current);
        const std::size_t p = static_cast<std::size_t>(DriveSignal::power);
        instant.value[v] = voltage;
        instant.rate[v] = rate;
        instant.rateScale[v] = rateScale;
        instant.value[p] = voltage * instant.value[i];
        instant.rate[p] = rate * instant.value[i] + voltage * instant.rate[i];
        instant.rateScale[p] = rateScale * std::abs(instant.value[i]) + std::abs(voltage) * instant.rateScale[i];
    }
    // The integrals' figures into the report, when it is asked for.
    void recordIntegrals() const;
    double rmsCurrent() const;  // over the samples so far

    // What keeps one thread's writes off another's reads.
    static constexpr std::size_t cacheLine = 64;

    DriveParameters parameters_;
    LinearForwardModel model_;
    const VoltageNodes& nodes_;
    StepMaps maps_;
    // The searches' own: what they ask for leaves the propagation's maps as
    // the samples alone make them, whenever the searches come.
    StepMaps interiorMaps_;
    HeatIntegrals heat_;
    StateRate stateRate_;
    VoltageSource& voltage_;
    TrackingCheckSetup setup_;
    double plantNorm_ = 0.0;
    // |A| of the plant with L = 0, where that is another plant; else inf.
    double normWithoutInductance_ = 0.0;
    bool currentFollowsVoltage_ = false;  // the reduced model, L = 0
    SignalFlags followed_{};  // searched between the samples at all
    // Small lists, in DriveSignal's order: those followed, those whose limit
    // can be first broken inside a step, and the rows of the state that
    // make the current (C's entries that are not zero).
    IndexList<driveSignalCount> followedSignals_, watchedSignals_;
    IndexList<forwardStateCount> currentRows_;
    // By DriveSignal, the magnitude at both ends below which it is not
    // searched: the tracking error's rounding.
    std::array<double, driveSignalCount> floor_{};
    // By DriveSignal, the lowest limit on it before any is broken.
    std::array<std::optional<double>, driveSignalCount> limitValue_{};

    // What the propagation changes, on cache lines of its own: in a check
    // in chunks the analysis reads the members above on every thread, and
    // the fold writes those below on another.
    alignas(cacheLine) bool started_ = false;
    ForwardState state_{};
    TrajectorySample previous_{};
    double previousVoltage_ = 0.0;
    // Of a check in chunks: the signals at the last sample propagated, for
    // the next chunk's first step, and whether a sample the check refuses
    // has ended the propagation.
    Instant lastPropagated_{};
    bool propagationEnded_ = false;

    // The ends of the step in hand: last_ at the last sample, V's rate and
    // value as the step that ended there left them; the other for the next.
    alignas(cacheLine) std::array<Instant, 2> ends_{};
    Instant* last_ = &ends_[0];
    StepVoltage streamed_;  // the step in hand of a check that asks the source itself
    // The rms current is taken from the integral when asked for.
    mutable TrackingReport report_;
    mutable std::array<double, driveSignalCount> signals_{};
    // Of a check in chunks: the candidates of the chunk folded so far.
    std::size_t candidatesFolded_ = 0;
    // By DriveSignal, the lowest limit on it until it is first broken.
    std::array<std::optional<double>, driveSignalCount> unbrokenLimit_{};
    // By DriveSignal, a magnitude up to which observing it changes nothing
    // (none before its first observation).
    std::array<double, driveSignalCount> unchanging_ = lowestUnchanging();
    // By DriveSignal, a bound on a short step up to which it need not be
    // searched for it: below the peak and every limit not yet broken. Like
    // the one above, it only lags behind, which is safe.
    std::array<double, driveSignalCount> quiet_ = lowestUnchanging();
    static constexpr std::array<double, driveSignalCount> lowestUnchanging() {
        std::array<double, driveSignalCount> none{};
        none.fill(-1.0);
        return none;
    }
};

struct TrackingCheck::SampleRecord {
    double heatLength = 0.0;  // the heat rules' length of a short step
    // The state at the step's end before the sliver between the step and
    // its map's length (where the rates are taken), and that sliver: the
    // state after it follows from them as the propagation took it.
    double sliver = 0.0;
    ForwardState beforeSliver{};
    // Where the sliver is not 0, the rate it went on by: the analysis's
    // rate at the step's end, which need not be summed again.
    StateRate::Lanes rate{};
};

// What the fold reads of every sample, apart from the rest: it crosses from
// the analysing thread to the folding one.
struct TrackingCheck::SampleKind {
    static constexpr std::uint8_t first = 1, sampledOnly = 2, jumps = 4, limitMayBreak = 8, mayBeSearched = 16;
    static constexpr std::uint8_t tooLongWithoutInductance = 32;  // with sampledOnly
};

// The state's, at a sample: read only for the plot, the model's signals, a
// jump's signals and the chunk's last sample.
struct TrackingCheck::AtSample {
    double current = 0.0;       // I under the sample's V (where V jumps, after the jump)
    double x = 0.0, omega = 0.0;
};

// The peaks over the chunk's samples from one step that may be searched to
// the next (or to the chunk's end), as a Peak offered each of them in turn
// leaves them: offered to the report at once, they leave it as the samples
// one by one would, but for where a limit is first broken, which is looked
// up among the samples themselves.
struct TrackingCheck::SamplesPeaks {
    struct Peak {
        double value = 0.0, t = 0.0;
    };
    std::uint32_t begin = 0;  // the first of the samples
    std::uint32_t first = 0;  // its first peak in the chunk's samplesPeaks
    std::uint8_t signals = 0;  // by DriveSignal, those it has a peak for, in that order
    // A stretch of one sample, where V does not jump, keeps no peaks: they
    // are the sample's own signals. Between the many steps of a move that
    // may be searched, most stretches are such.
    bool oneSample = false;
};

// A step that may be searched inside, as its decision and its search need
// it beyond what the chunk keeps anyway (the signals at its end, V over it):
// many steps of a move are.
struct TrackingCheck::SearchCandidate {
    // By DriveSignal: followed, above its floor, and in a short step it may
    // turn (no bit, no search for it); above its floor; and it may turn.
    std::uint8_t turning = 0, aboveFloor = 0, turns = 0;
    bool longStep = false;
    std::array<double, driveSignalCount> bound{};
    ForwardState y0{};
    double t0 = 0.0;  // the step's start
};

// What the propagation of a chunk leaves for its analysis, perhaps on another thread.
struct TrackingCheck::ChunkStates {
    std::vector<SampleRecord> records;
};

struct TrackingCheck::Chunk {
    std::span<const TrajectorySample> samples;
    std::span<const double> voltages;
    // V over the step that ends at each sample: given for a move or a
    // profile, empty for a table.
    std::span<const StepVoltage> steps;
    // How many of the samples the run lets the check take, for a reason of
    // its own (the block's failure inside a step).
    std::size_t usable = 0;

    // What the parts leave for each other: where the chunk starts, how many
    // samples were propagated, and what the fold takes of each.
    bool startedBefore = false;
    TrajectorySample sampleBefore{};
    double voltageBefore = 0.0;
    ForwardState stateBefore{};
    Instant atSampleBefore{};
    std::size_t propagated = 0;
    // By sample: its SampleKind, and its step's heat shares, zero where the
    // step has none or they come with its search.
    std::vector<std::uint8_t> kinds;
    std::vector<HeatShares> shares;
    std::vector<AtSample> atSamples;
    std::vector<InstantValues> values;  // the signals at each sample
    std::vector<SearchCandidate> candidates;
    // One more than the candidates: those before each, and the chunk's last.
    std::vector<SamplesPeaks> stretches;
    std::vector<SamplesPeaks::Peak> samplesPeaks;
};

}  // namespace drive
