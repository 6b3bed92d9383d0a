// How much a parameter error costs: a Monte Carlo study of plants whose
// parameters are drawn around the block's, each driven by the block's own
// voltage for the move.
//
// Each sample draws every varied parameter on its own, by its spread
// (parameter_spread.h; the draw depends on the seed, the sample's index and
// the parameter's dialog position alone), leaves the others at the block's, and runs the full check of the move on the given grid: its
// largest tracking error, its peak voltage, current and speed, and the
// limits' verdict. The block's voltage is the same for every plant: it is
// asked of one block instance once, at the samples and the nodes between
// them, before the samples run in parallel; the result depends only on the
// request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "drive_limits.h"
#include "drive_parameters.h"
#include "motion_profile.h"
#include "move_check.h"
#include "parameter_spread.h"
#include "voltage_source.h"

namespace drive {

// A trajectory known at its samples only (a table), with the block's
// voltage at each: V goes linearly between them, as in a checked run of the
// table, and the tracking error is taken at the samples.
struct DrivenTable {
    std::vector<TrajectorySample> samples;  // in time order, at least one
    std::vector<double> voltages;           // the block's, one per sample
};

struct RobustnessRequest {
    DriveParameters block;  // the block's, and the plants' nominal values
    // The trajectory: the move from..to in `duration` on `grid`, unless a
    // profile (on `grid`) or a table is given.
    double from = 0.0, to = 0.0, duration = 1.0;
    MoveGrid grid;
    std::shared_ptr<const MotionProfile> profile;
    std::shared_ptr<const DrivenTable> table;
    std::vector<ParameterVariation> variations;
    Limits limits;
    // An amplifier that clips the block's V at +-this level [V] before the
    // plants, or none.
    std::optional<double> saturation;
    std::uint64_t samples = 0;
    std::uint64_t seed = 0;
    unsigned threads = 1;
};

// The figures of one run: by DriveSignal its peaks (largest |V|, |I|,
// |omega|, |x - z|, |K I|, |V I|, |v'|) and its rms current, then the energy
// it delivered and its copper loss.
inline constexpr std::size_t energyFigure = driveSignalCount;
inline constexpr std::size_t copperLossFigure = driveSignalCount + 1;
inline constexpr std::size_t runFigureCount = driveSignalCount + 2;
using DriveFigures = std::array<double, runFigureCount>;
DriveFigures figuresOf(const TrackingReport& report);

struct SampleOutcome {
    std::vector<double> drawn;  // the varied parameters' values, in the request's order
    DriveFigures figures{};
    std::vector<LimitVerdict> verdicts;
    bool ok = true;
    double clippedTime = 0.0;  // [s], with a saturation
};

// Each signal (by DriveSignal; the rms current over the run up to there) at
// each sample time, lowest and highest over all the samples.
struct SignalEnvelopes {
    std::vector<double> t;
    std::array<std::vector<double>, driveSignalCount> lowest, highest;
};

struct RobustnessResult {
    std::vector<SampleOutcome> samples;  // by sample index
    SignalEnvelopes envelopes;
};

struct FigureDistribution {
    double p50 = 0.0, p95 = 0.0, max = 0.0;  // nearest rank
};

// By the figures' index in DriveFigures.
using FigureDistributions = std::array<FigureDistribution, runFigureCount>;

// The plant of one sample.
DriveParameters drawnPlant(const RobustnessRequest& request, std::uint64_t sample);

// Told, from the thread that ran it, each time a sample is done.
using SampleDone = std::function<void()>;

// Throws what a sample's check throws, for the lowest failing sample.
RobustnessResult runRobustnessStudy(const RobustnessRequest& request, const MoveVoltageFactory& voltage,
                                    const SampleDone& sampleDone = {});

// The samples first .. first + count - 1 of the study alone, on the
// request's threads: result.samples holds them in order, the envelopes
// cover only them. A study cut into ranges that are run anywhere (other
// processes, other machines) and joined in the ranges' order is the whole
// study, to the bit: each sample depends on its index alone, and the
// envelopes' lowest and highest do not depend on the order.
RobustnessResult runRobustnessRange(const RobustnessRequest& request, const MoveVoltageFactory& voltage,
                                    std::uint64_t first, std::uint64_t count, const SampleDone& sampleDone = {});

// Appends a range's result to the results of the ranges before it.
void joinRobustnessRange(RobustnessResult& joined, RobustnessResult&& range);

FigureDistributions figureDistributions(const RobustnessResult& result);
// Of the samples' clipped times.
FigureDistribution clippedTimeDistribution(const RobustnessResult& result);

}  // namespace drive
