// The check in chunks against the check one sample at a time: every figure
// and the state bit for bit, whatever the chunks' length.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "drive_formula_reference.h"
#include "formula_voltage.h"
#include "rest_to_rest_move.h"
#include "step_voltage_samples.h"
#include "tracking_check.h"
#include "user_error.h"

namespace {

using namespace drive;

// Compares the stored bytes, which is stricter than == in one way and looser in another: 0.0 and
// -0.0 differ here, while a nan equals a nan with the same bits. So a figure that is nan in both
// reports still counts as the same.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Uses EXPECT throughout, so one failing run lists each figure that differs. The label says which
// case and chunk length it came from.
void expectSameReports(const TrackingReport& one, const TrackingReport& chunked, const std::string& label) {
    EXPECT_EQ(one.samples, chunked.samples) << label;
    EXPECT_TRUE(sameBits(one.firstTime, chunked.firstTime)) << label;
    EXPECT_TRUE(sameBits(one.lastTime, chunked.lastTime)) << label;
    EXPECT_EQ(one.stepsSampledOnly, chunked.stepsSampledOnly) << label;
    EXPECT_EQ(one.tooLongWithoutInductance, chunked.tooLongWithoutInductance) << label;
    EXPECT_TRUE(sameBits(one.energy, chunked.energy)) << label << ": energy " << one.energy << " " << chunked.energy;
    EXPECT_TRUE(sameBits(one.copperLoss, chunked.copperLoss)) << label;
    for (std::size_t k = 0; k < driveSignalCount; ++k) {
        EXPECT_TRUE(sameBits(one.peaks[k].value, chunked.peaks[k].value))
            << label << ": peak " << k << " " << one.peaks[k].value << " " << chunked.peaks[k].value;
        EXPECT_TRUE(sameBits(one.peaks[k].t, chunked.peaks[k].t)) << label << ": peak time " << k;
        EXPECT_EQ(one.firstViolations[k].has_value(), chunked.firstViolations[k].has_value()) << label << ": " << k;
        // Both must hold a time before either is dereferenced. A violation found by only one of
        // the checks has already failed the line above.
        if (one.firstViolations[k] && chunked.firstViolations[k]) {
            EXPECT_TRUE(sameBits(*one.firstViolations[k], *chunked.firstViolations[k])) << label << ": broken " << k;
        }
    }
}

// A move's samples, at uneven times, with the formula's V scaled by `gain`.
struct Samples {
    std::vector<TrajectorySample> samples;
    std::vector<double> voltages;
};
// Samples the move from t = 0 for as long as t stays within `until`, so the last sample falls at
// or just before it. The k-th voltage belongs to the k-th sample, and callers rely on the two
// vectors having the same length.
Samples unevenSamples(const DriveParameters& block, const RestToRestMove& move, double gain, double until) {
    Samples out;
    double t = 0.0;
    for (int k = 0; t <= until; ++k) {
        TrajectorySample sample;
        sample.t = t;
        sample.z = move.at(t);
        out.samples.push_back(sample);
        out.voltages.push_back(gain * drive_test::referenceVoltage(block, sample.z));
        // The sine makes neighbouring steps differ in length: the first is 4 ms, the second 0.004
        // * (1 + 0.5 * sin 0.7), about 5.3 ms. A check that reused the previous step's length
        // would therefore show up.
        t += 0.004 * (1.0 + 0.5 * std::sin(0.7 * k));  // steps of 2 to 6 ms
    }
    return out;
}

struct ChunkCase {
    const char* name;
    // Changes a copy of the block's parameters. The voltages still come from the unchanged block,
    // so a change here makes the plant depart from the move.
    std::function<void(DriveParameters&)> plant;  // the model's, from the block's
    int hold;                                      // 0 held, 1 linear, else the move's own V
    Limits limits;
    // Compared with whether the one-sample report has a nonzero stepsSampledOnly, so a case that
    // stops reaching that path fails instead of passing quietly.
    bool sampledOnly = false;  // whether its steps are too long to be followed inside
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackingCheckChunks : public testing::TestWithParam<ChunkCase> {};

// Runs the same samples through addSample once, then through propagateChunk, analyseChunk and
// foldSamples for several chunk lengths, and asks for identical bits. A tolerance would hide sums
// taken in another order, since floating-point addition is not associative.
TEST_P(TrackingCheckChunks, HaveTheBitsOfTheOneSampleAtATimeCheck) {
    const ChunkCase& c = GetParam();
    const DriveParameters block = drive_test::exampleParameters();
    DriveParameters plant = block;
    c.plant(plant);
    const RestToRestMove move(0.0, 0.2, 0.8);
    // The run goes on to 1.1 s although the move lasts 0.8 s, so standing still at the target is
    // checked too. The gain of 1.002 makes V slightly wrong even on the block's own plant, which
    // leaves a tracking error to compare.
    const Samples run = unevenSamples(block, move, 1.002, 1.1);
    HeldVoltage held;
    LinearVoltage linear;
    // Must have the same gain as the run's voltages, or V between the samples would not meet V at
    // the samples.
    drive_test::FormulaVoltage formula(block, move, 1.002);
    // The casts give the three branches one common type, which the conditional operator needs.
    // They form references, so no source is copied or sliced.
    VoltageSource& source = c.hold == 0 ? static_cast<VoltageSource&>(held)
                            : c.hold == 1 ? static_cast<VoltageSource&>(linear)
                                          : static_cast<VoltageSource&>(formula);
    // The move is handed over only when V is the move's own. For held and linear V the check gets
    // a null move and knows the trajectory from the samples alone.
    const TrackingCheckSetup setup{c.hold > 1 ? &move : nullptr, c.limits};
    // A move's V over each step, described as the workers of a run describe it.
    std::vector<StepVoltage> steps;
    // For held and linear V `steps` stays empty, and that emptiness later selects the addSample
    // overload and leaves chunk.steps unset.
    if (c.hold > 1) {
        // This check takes no samples; it is made only to ask which nodes V must be described at
        // for this plant and setup.
        TrackingCheck nodesOf(plant, source, setup);
        // A placeholder for the first sample, which no step leads up to. It keeps steps[k] the
        // step that ends at samples[k], so samples, voltages and steps can be cut with the same
        // offsets.
        steps.emplace_back();
        for (std::size_t k = 1; k < run.samples.size(); ++k) {
            steps.push_back(describedStep(source, nodesOf.nodes(), run.samples[k - 1].t, run.voltages[k - 1],
                                          run.samples[k].t, run.voltages[k]));
        }
    }
    TrackingCheck one(plant, source, setup);
    for (std::size_t k = 0; k < run.samples.size(); ++k) {
        if (steps.empty()) {
            one.addSample(run.samples[k], run.voltages[k]);
        } else {
            one.addSample(run.samples[k], run.voltages[k], steps[k]);
        }
    }
    EXPECT_EQ(one.report().stepsSampledOnly > 0, c.sampledOnly);
    // About 275 samples give chunks of a single sample, many small ones, four of 64 with a short
    // one left over, and one chunk holding the whole run.
    for (const std::size_t length : {std::size_t{1}, std::size_t{7}, std::size_t{64}, run.samples.size()}) {
        // Each length starts from a fresh check, since the report and the state build up over a
        // run.
        TrackingCheck chunked(plant, source, setup);
        const auto rules = chunked.heatRules();
        TrackingCheck::ChunkStates states;
        for (std::size_t first = 0; first < run.samples.size(); first += length) {
            // The last chunk takes what is left, so it may be shorter than `length`.
            const std::size_t count = std::min(length, run.samples.size() - first);
            TrackingCheck::Chunk chunk;
            chunk.samples = std::span(run.samples).subspan(first, count);
            chunk.voltages = std::span(run.voltages).subspan(first, count);
            if (!steps.empty()) chunk.steps = std::span(steps).subspan(first, count);
            chunk.usable = count;
            // For each chunk the order is propagate, analyse, fold. The states filled by the first
            // call are read by the second, so both calls must be given the same chunk.
            chunked.propagateChunk(chunk, states);
            chunked.analyseChunk(chunk, states, *rules);
            // A run that draws its picture folds a sample at a time.
            const std::size_t piece = length == 7 ? 1 : count;
            for (std::size_t k = 0; k < count; k += piece) chunked.foldSamples(chunk, k, std::min(k + piece, count));
        }
        const std::string label = std::string(c.name) + ", chunks of " + std::to_string(length);
        expectSameReports(one.report(), chunked.report(), label);
        // The final state is compared as well, because the report holds only peaks, sums and times
        // and could agree while the states had parted.
        for (std::size_t row = 0; row < forwardStateCount; ++row) {
            EXPECT_TRUE(sameBits(one.state()[row], chunked.state()[row])) << label << ": state " << row;
        }
    }
}

// Bounds low enough for this move to break, so that the times of first violation have something to
// compare. The tracking error is left out here and added only by the cases that watch it.
const Limits lowLimits = {{DriveSignal::current, 3.0},  {DriveSignal::voltage, 20.0},
                          {DriveSignal::torque, 0.5},   {DriveSignal::power, 30.0},
                          {DriveSignal::speed, 1.0},    {DriveSignal::acceleration, 0.5},
                          {DriveSignal::rmsCurrent, 1.0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackingCheckChunks,
    testing::Values(ChunkCase{"linear", [](DriveParameters&) {}, 1, {}},
                    ChunkCase{"held", [](DriveParameters&) {}, 0, {}},
                    ChunkCase{"linear on another plant, limits broken", [](DriveParameters& p) { p.m *= 1.3; }, 1,
                              lowLimits},
                    // A table's tracking error is watched at the samples
                    // alone: its limit is broken at one of many since a
                    // search, not the highest.
                    ChunkCase{"linear on another plant, the error's limit broken",
                              [](DriveParameters& p) { p.m *= 1.3; }, 1, {{DriveSignal::trackingError, 1e-6}}},
                    ChunkCase{"held on the reduced plant, limits broken", [](DriveParameters& p) { p.L = 0.0; }, 0,
                              lowLimits},
                    ChunkCase{"linear on the reduced plant", [](DriveParameters& p) { p.L = 0.0; }, 1, {}},
                    // Steps too long to be followed inside, for the inductance and for the gear.
                    ChunkCase{"linear on a tiny inductance", [](DriveParameters& p) { p.L = 1e-9; }, 1, {}, true},
                    ChunkCase{"held on a stiff gear", [](DriveParameters& p) { p.cgear = 1e12; }, 0, lowLimits, true},
                    ChunkCase{"the move's own V on another plant, limits broken",
                              [](DriveParameters& p) { p.cbreak *= 0.7; }, 2,
                              [] {
                                  Limits limits = lowLimits;
                                  limits.push_back({DriveSignal::trackingError, 1e-5});
                                  return limits;
                              }()}),
    [](const testing::TestParamInfo<ChunkCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            // GoogleTest accepts only letters, digits and underscores in a test name, so "held on
            // a stiff gear" becomes held_on_a_stiff_gear. The cast is needed because isalnum is
            // undefined for a negative char.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// The first V the check cannot take ends it where the one-sample check ends,
// with the same message.
TEST(TrackingCheckChunks, RefuseWhereTheOneSampleCheckRefuses) {
    const DriveParameters p = drive_test::exampleParameters();
    const RestToRestMove move(0.0, 0.2, 0.8);
    Samples run = unevenSamples(p, move, 1.0, 0.5);
    // Sample 40 lies in the second chunk of 30, at position 10, so the refusal has to come from
    // the middle of a chunk and not from its edge.
    run.voltages[40] = std::numeric_limits<double>::infinity();
    LinearVoltage linear;
    std::string expected;
    TrackingCheck one(p, linear);
    try {
        for (std::size_t k = 0; k < run.samples.size(); ++k) one.addSample(run.samples[k], run.voltages[k]);
    } catch (const UserError& error) {
        expected = error.what();
    }
    // Without this, two checks that both accepted the infinite V would compare an empty string
    // with an empty string and pass.
    ASSERT_FALSE(expected.empty());
    TrackingCheck chunked(p, linear);
    const auto rules = chunked.heatRules();
    TrackingCheck::ChunkStates states;
    std::vector<TrackingCheck::Chunk> chunks(2);
    // Both chunks are propagated and analysed before either is folded, so these calls may run
    // ahead of the fold. They stand outside the try: the infinite V must not make them throw, as
    // the error belongs to the fold.
    for (std::size_t c = 0; c < 2; ++c) {
        chunks[c].samples = std::span(run.samples).subspan(c * 30, 30);
        chunks[c].voltages = std::span(run.voltages).subspan(c * 30, 30);
        chunks[c].usable = 30;
        chunked.propagateChunk(chunks[c], states);
        chunked.analyseChunk(chunks[c], states, *rules);
    }
    std::string got;
    try {
        for (std::size_t c = 0; c < 2; ++c) {
            chunked.foldSamples(chunks[c], 0, 30);
        }
    } catch (const UserError& error) {
        got = error.what();
    }
    EXPECT_EQ(got, expected);
    // The 30 samples of the first chunk and the 10 before the infinite one are counted, so a fold
    // that throws keeps what it had already taken in.
    EXPECT_EQ(chunked.report().samples, 40u);
}

}  // namespace
