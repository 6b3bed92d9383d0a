// Motion profiles: their joins as rows, their smoothness there, a repeat as
// the cycle written out, and the file's faults named by path and segment.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

#include "motion_profile.h"
#include "motion_profile_file.h"
#include "profile_sampler.h"
#include "user_error.h"

namespace {

using namespace drive;

// A cycle out and back with dwells, whose joins fall off a 0.01 s grid:
// 0.37, 0.5, 0.93, 1.04 and the end.
MotionProfile exampleCycle(std::uint64_t repeat = 1) {
    // The last move goes back to 0.1, where the profile starts, so the cycle closes and a repeated
    // cycle makes the same motion again. One cycle lasts 0.37 + 0.13 + 0.43 + 0.11 + 0.29 = 1.33
    // s.
    return MotionProfile(0.1, {ProfileSegment::move(0.4, 0.37), ProfileSegment::dwell(0.13),
                               ProfileSegment::move(-0.2, 0.43), ProfileSegment::dwell(0.11),
                               ProfileSegment::move(0.1, 0.29)},
                         repeat);
}

// The sampler comes in by value, so the loop runs a copy to its end. A caller that keeps its own
// sampler can still ask it for sampleCount() or sampleAt() afterwards.
std::vector<TrajectorySample> samplesOf(ProfileSampler sampler) {
    std::vector<TrajectorySample> samples;
    TrajectorySample sample;
    while (sampler.next(sample)) samples.push_back(sample);
    return samples;
}

// Stricter than ==: memcmp tells -0.0 from 0.0 and lets a NaN match its own bits. Every byte of a
// sample takes part, so TrajectorySample must have no padding for this to hold.
bool sameBits(const std::vector<TrajectorySample>& a, const std::vector<TrajectorySample>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::memcmp(&a[k], &b[k], sizeof(TrajectorySample)) != 0) return false;
    }
    return true;
}

TEST(ProfileSampler, EveryJoinIsARowBetweenTheGridTimes) {
    const MotionProfile profile = exampleCycle(2);
    const auto samples = samplesOf(ProfileSampler(profile, SampleStep::fromText("0.01"), profile.duration()));
    // Strict order is more than a check of its own here: the binary searches below need the times
    // sorted.
    for (std::size_t k = 1; k < samples.size(); ++k) ASSERT_LT(samples[k - 1].t, samples[k].t) << k;
    std::vector<double> times;
    for (const TrajectorySample& sample : samples) times.push_back(sample.t);
    for (const MotionProfile::Piece& piece : profile.pieces()) {
        // The search compares doubles exactly, so a row that is only near the join does not count.
        // The row's time must be the very value of piece.start.
        EXPECT_TRUE(std::binary_search(times.begin(), times.end(), piece.start)) << piece.start;
    }
    // The end of the last piece is no piece's start, so the loop above does not cover it.
    EXPECT_EQ(times.back(), profile.duration());
    // The grid is all there besides: every k * 0.01 up to the end, or the
    // join that it lands on.
    std::size_t grid = 0;
    // The counter is also the index of the grid time looked for next. It moves on only when a row
    // lies within 1e-11 of grid * 0.01, a billionth of the step, and any other row leaves it as it
    // is. One missing grid time would stop it for good.
    for (double t : times) grid += std::abs(t - static_cast<double>(grid) * 0.01) <= 1e-11;
    // Two cycles last about 2.66 s, which gives 266 steps and 267 grid times with t = 0. The 1e-9
    // keeps floor from giving 265 when the quotient rounds to just below 266.
    EXPECT_EQ(grid, static_cast<std::size_t>(std::floor(profile.duration() / 0.01 + 1e-9)) + 1);
    // Each interval between rows lies within one piece.
    for (std::size_t k = 1; k < samples.size(); ++k) {
        // The addresses are compared, so it must be the same piece and not merely an equal one.
        // The midpoint stands for the interval, and a row on a join must already belong to the
        // piece that begins there.
        EXPECT_EQ(&profile.pieceAt(samples[k - 1].t), &profile.pieceAt(0.5 * (samples[k - 1].t + samples[k].t)));
    }
}

// A segment far shorter than a billionth of the step still ends on a row
// of its own, so that no interval between rows spans two pieces.
TEST(ProfileSampler, ATinySegmentEndsOnARow) {
    // A billionth of the 0.1 s step is 1e-10, a thousand times the length of this move. Both its
    // ends, 1.0 and 1.0 + 1e-13, therefore crowd the grid time 10 * 0.1, yet they are distinct
    // doubles and each must be a row.
    const MotionProfile profile(0.0, {ProfileSegment::dwell(1.0), ProfileSegment::move(1e-3, 1e-13),
                                      ProfileSegment::dwell(1.0)});
    ProfileSampler sampler(profile, SampleStep::fromText("0.1"), profile.duration());
    const auto samples = samplesOf(sampler);
    ASSERT_EQ(samples.size(), sampler.sampleCount());
    std::vector<double> times;
    for (const TrajectorySample& sample : samples) times.push_back(sample.t);
    for (const MotionProfile::Piece& piece : profile.pieces()) {
        EXPECT_TRUE(std::binary_search(times.begin(), times.end(), piece.start)) << piece.start;
    }
    for (std::size_t k = 1; k < samples.size(); ++k) {
        ASSERT_LT(samples[k - 1].t, samples[k].t) << k;
        EXPECT_EQ(&profile.pieceAt(samples[k - 1].t), &profile.pieceAt(0.5 * (samples[k - 1].t + samples[k].t))) << k;
    }
    EXPECT_EQ(times.back(), profile.duration());
}

TEST(ProfileSampler, SampleAtInAnyOrderIsTheRun) {
    const MotionProfile profile = exampleCycle(3);
    ProfileSampler sampler(profile, SampleStep::fromText("0.07"), 2.9);
    const auto run = samplesOf(sampler);
    ASSERT_EQ(run.size(), sampler.sampleCount());
    // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and
    // the loop stops there. Going backwards shows that sampleAt does not lean on the row before
    // it.
    for (std::uint64_t index = run.size(); index-- > 0;) {
        const TrajectorySample sample = sampler.sampleAt(index);
        EXPECT_EQ(sample.t, run[index].t) << index;
        EXPECT_EQ(sample.z, run[index].z) << index;
    }
    EXPECT_LE(run.back().t, 2.9);
    // Three cycles last about 3.99 s, well past the 2.9 s sampled.
    EXPECT_TRUE(sampler.endsBeforeTheProfile());
}

// On both sides of a join each derivative differs by less the nearer one
// comes: a jump would not shrink. The k-th derivative of the move leaves
// rest like h^(6 - k), so even z5 closes linearly.
TEST(MotionProfile, JoinsAreContinuousToTheFifthDerivative) {
    const MotionProfile profile = exampleCycle(2);
    // Piece 0 starts the profile and joins nothing, so the joins begin with piece 1.
    for (std::size_t k = 1; k < profile.pieces().size(); ++k) {
        const double join = profile.pieces()[k].start;
        const auto gap = [&](double h) {
            const auto before = profile.at(join - h), after = profile.at(join + h);
            std::array<double, trajectoryOrder> difference{};
            for (std::size_t order = 0; order < trajectoryOrder; ++order) {
                difference[order] = std::abs(after[order] - before[order]);
            }
            return difference;
        };
        // Both distances are far below the shortest piece, 0.11 s, so each probe stays in a piece
        // next to the join.
        const auto wide = gap(1e-3), narrow = gap(1e-4);
        for (std::size_t order = 0; order < trajectoryOrder; ++order) {
            // With h ten times smaller, a gap that closes linearly shrinks to about 0.1 of itself,
            // within the 0.2 allowed, while a jump would stay near 1. The 1e-12 covers the low
            // orders, whose gaps are so small that rounding decides them.
            EXPECT_LE(narrow[order], 0.2 * wide[order] + 1e-12) << "join " << k << " order " << order;
        }
        // On the join itself nothing is approximate: the position is exactly the later piece's
        // start and all the derivatives are exactly zero.
        EXPECT_EQ(profile.at(join)[0], profile.pieces()[k].motion.from()) << k;
        for (std::size_t order = 1; order < trajectoryOrder; ++order) EXPECT_EQ(profile.at(join)[order], 0.0);
    }
}

TEST(MotionProfile, RepeatIsTheCycleWrittenOut) {
    const MotionProfile repeated = exampleCycle(3);
    const MotionProfile once = exampleCycle();
    std::vector<ProfileSegment> writtenOut;
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (const ProfileSegment& segment : once.segments()) writtenOut.push_back(segment);
    }
    const MotionProfile longhand(0.1, writtenOut);
    // Exact equality leaves no room for rounding, so the repeated profile must reach its end time
    // by the same arithmetic as the fifteen segments written out. Summing and multiplying by three
    // could differ in the last bit.
    EXPECT_EQ(repeated.duration(), longhand.duration());
    // The 4.0 s lie just past the end at about 3.99 s, so the rest after the profile is compared
    // too.
    EXPECT_TRUE(sameBits(samplesOf(ProfileSampler(repeated, SampleStep::fromText("0.003"), 4.0)),
                         samplesOf(ProfileSampler(longhand, SampleStep::fromText("0.003"), 4.0))));
}

// A cycle that ends elsewhere than it began goes on from there.
TEST(MotionProfile, ACycleThatDoesNotCloseRepeatsFromItsEnd) {
    // A move's target is a position, not a distance: the second cycle's move runs from 0.2 to 0.2.
    const MotionProfile profile(0.0, {ProfileSegment::move(0.2, 0.5), ProfileSegment::dwell(0.1)}, 3);
    EXPECT_EQ(profile.at(0.6)[0], 0.2);
    EXPECT_EQ(profile.at(1.2)[0], 0.2);  // the second move has nowhere to go
    // The pieces are laid out cycle after cycle, two to a cycle here, so index 2 is the second
    // cycle's move.
    EXPECT_EQ(profile.pieces()[2].motion.from(), 0.2);
    EXPECT_DOUBLE_EQ(profile.duration(), 1.8);
}

// A move after a dwell whose end less its start rounds short of its
// duration (3.0309999999999997 - 2.331 < 0.7): the profile's last row is
// still the rest the move arrives at, as with a dwell after it.
TEST(MotionProfile, TheLastMoveEndsAtRest) {
    const struct {
        double dwell;
        double duration;
    } cases[] = {{2.331, 0.7}, {1.344, 2.544}, {7.638, 0.773}, {2.898, 0.074}};
    for (const auto& item : cases) {
        // The move is the last segment, with no dwell after it to supply the rest position. The
        // value at the end has to come from the move itself, exactly, even when the time since its
        // start rounds to less than its duration.
        const MotionProfile profile(0.0, {ProfileSegment::dwell(item.dwell), ProfileSegment::move(0.1, item.duration)});
        const std::array<double, trajectoryOrder> rest = {0.1, 0, 0, 0, 0, 0};
        EXPECT_EQ(profile.at(profile.duration()), rest) << item.dwell << " + " << item.duration;
        const std::vector<TrajectorySample> samples =
            samplesOf(ProfileSampler(profile, SampleStep::fromText("0.1"), profile.duration()));
        EXPECT_EQ(samples.back().t, profile.duration());
        EXPECT_EQ(samples.back().z, rest) << item.dwell << " + " << item.duration;
    }
}

TEST(ProfileSampler, OneMoveIsSampledAsTheBuiltInMove) {
    const RestToRestMove move(0.3, -0.45, 1.3);
    const MotionProfile profile(0.3, {ProfileSegment::move(-0.45, 1.3)});
    // The cases are a step that divides the move, one that does not (4 * 0.3 = 1.2, so 1.3 is a
    // row of its own), a run past the end to 2.0, and one that stops inside the move, off the
    // grid, at 0.55.
    for (const auto& [stepText, until] : {std::pair{"0.001", 1.3}, {"0.3", 1.3}, {"0.7", 2.0}, {"0.1", 0.55}}) {
        const SampleStep step = SampleStep::fromText(stepText);
        RestToRestMoveSampler moveSampler(move, step, until);
        std::vector<TrajectorySample> expected;
        TrajectorySample sample;
        while (moveSampler.next(sample)) expected.push_back(sample);
        EXPECT_TRUE(sameBits(samplesOf(ProfileSampler(profile, step, until)), expected)) << stepText << " " << until;
    }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The message need only occur somewhere in the error's text.
struct BadProfile {
    const char* name;
    const char* text;
    const char* message;
};

// Some figures follow from the texts. The syntax case has 26 characters, so the parser fails at
// column 27, just past the end. Near 1e20 neighbouring doubles are 16384 apart, so adding 1e-10
// changes nothing. Two segments times 500001 make 1000002 pieces, just over the limit of 1000000.
const BadProfile badProfiles[] = {
    {"Syntax", R"({"start": 0, "segments": [)", "p.json: parse error at line 1, column 27"},
    {"NotAnObject", "[1]", "p.json: expected a JSON object"},
    {"NoStart", R"({"segments": [{"dwell": 1}]})", "p.json: \"start\", the profile's first position, is missing"},
    {"NoSegments", R"({"start": 0})", "p.json: \"segments\", the list of moves and dwells, is missing"},
    {"EmptySegments", R"({"start": 0, "segments": []})", "p.json: \"segments\": expected a list of at least one"},
    {"UnknownKey", R"({"start": 0, "segments": [{"dwell": 1}], "repeats": 2})", "p.json: unknown key \"repeats\""},
    // The document would keep only the last of the two: the file means something else than it seems to.
    {"StartTwice", R"({"start": 0, "segments": [{"dwell": 1}], "start": 1})", "p.json: \"start\" is given twice"},
    {"TargetTwice", R"({"start": 0, "segments": [{"dwell": 1}, {"to": 1, "duration": 1, "to": 2}]})",
     "p.json: segments[1]: \"to\" is given twice"},
    {"RepeatTwice", R"({"start": 0, "segments": [{"dwell": 1}], "repeat": 2, "repeat": 3})",
     "p.json: \"repeat\" is given twice"},
    {"StartText", R"({"start": "0", "segments": [{"dwell": 1}]})", "p.json: \"start\": expected a number, not string"},
    {"RepeatZero", R"({"start": 0, "segments": [{"dwell": 1}], "repeat": 0})",
     "p.json: \"repeat\": expected a whole number of cycles, at least 1, not 0"},
    {"RepeatFraction", R"({"start": 0, "segments": [{"dwell": 1}], "repeat": 1.5})",
     "p.json: \"repeat\": expected a whole number of cycles, at least 1, not 1.5"},
    {"SegmentNotObject", R"({"start": 0, "segments": [{"dwell": 1}, 3]})",
     "p.json: segments[1]: expected {\"to\": X, \"duration\": T} or {\"dwell\": T}"},
    {"MoveWithoutDuration", R"({"start": 0, "segments": [{"dwell": 1}, {"dwell": 2}, {"to": 1}]})",
     "p.json: segments[2]: a move needs both \"to\" and \"duration\""},
    {"DwellWithTarget", R"({"start": 0, "segments": [{"dwell": 1, "to": 2}]})",
     "p.json: segments[0]: unknown key \"to\""},
    {"MisspeltDuration", R"({"start": 0, "segments": [{"to": 1, "durration": 2}]})",
     "p.json: segments[0]: unknown key \"durration\""},
    {"NegativeDwell", R"({"start": 0, "segments": [{"to": 1, "duration": 1}, {"dwell": -1}]})",
     "p.json: segments[1]: \"dwell\": the duration must be positive"},
    {"ZeroDuration", R"({"start": 0, "segments": [{"to": 1, "duration": 0}]})",
     "p.json: segments[0]: \"duration\": the duration must be positive"},
    {"HugeTarget", R"({"start": 0, "segments": [{"to": 1e999, "duration": 1}]})",
     "p.json: number overflow parsing '1e999'"},
    {"LostInTime", R"({"start": 0, "segments": [{"dwell": 1e20}, {"to": 1, "duration": 1e-10}]})",
     "p.json: segments[1]: the duration 1e-10 does not move the time on from 1e+20 s"},
    {"TooManyPieces", R"({"start": 0, "segments": [{"dwell": 1}, {"dwell": 1}], "repeat": 500001})",
     "p.json: 2 segments repeated 500001 times are more than 1000000 pieces"},
};

class MotionProfileFile : public testing::TestWithParam<BadProfile> {};

// FAIL records the failure and returns, so an accepted text never reaches the handler. An
// exception other than UserError is not caught here, and GoogleTest reports it as a failure.
TEST_P(MotionProfileFile, RefusedWithThePathAndTheSegment) {
    const BadProfile& c = GetParam();
    try {
        parseMotionProfile(c.text, "p.json");
        FAIL() << "accepted";
    } catch (const UserError& error) {
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadProfile. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BadProfile& item, std::ostream* stream) { *stream << item.name; }

// The prefix makes the suite Table/MotionProfileFile, which keeps it apart from the plain tests
// below that use the name MotionProfileFile.
INSTANTIATE_TEST_SUITE_P(Table, MotionProfileFile, testing::ValuesIn(badProfiles),
                         [](const testing::TestParamInfo<BadProfile>& info) { return std::string(info.param.name); });

TEST(MotionProfileFile, ReadsMovesDwellsAndRepeat) {
    const MotionProfile profile = parseMotionProfile(
        R"({"start": -0.5, "segments": [{"to": 0.5, "duration": 2}, {"dwell": 0.25}], "repeat": 2})", "p.json");
    // The repeat is kept beside the segments, not unrolled into them: two segments, not four. The
    // duration does count it, 2 * (2 + 0.25) = 4.5, which is exact in binary.
    ASSERT_EQ(profile.segments().size(), 2u);
    EXPECT_EQ(profile.repeat(), 2u);
    EXPECT_EQ(profile.start(), -0.5);
    EXPECT_TRUE(profile.segments()[0].isMove());
    EXPECT_EQ(profile.segments()[0].to, 0.5);
    EXPECT_FALSE(profile.segments()[1].isMove());
    EXPECT_EQ(profile.duration(), 4.5);
    EXPECT_THROW(readMotionProfile("/nonexistent/p.json"), UserError);
}

}  // namespace

namespace {

// Whatever the bytes of a profile file, the reader gives a profile or a
// UserError: a seeded run of one-byte mutations of a good file.
TEST(MotionProfileFile, AnyMutationIsAProfileOrAUserError) {
    const std::string good =
        R"({"start": 0.5, "segments": [{"to": 1, "duration": 0.25}, {"dwell": 2e-3}, {"to": -7, "duration": 3}], )"
        R"("repeat": 4})";
    // Mostly bytes that matter to the format: brackets, quotes, signs, digits and letters of the
    // keys, with a backslash, a control character and a byte that is never valid in UTF-8.
    const std::string alphabet = "{}[]\":,.-+eE0123456789 tofrdunalwpsg\\\x01\xff";
    std::uint64_t state = 20261222;
    const auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^64 by definition, so the fixed seed gives the same
        // texts on every platform. The lowest bits of such a generator repeat after a short
        // period, so only the top 31 are handed out.
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 33;
    };
    int parsed = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text = good;
        // The bound is drawn again at each check: the first edit always happens, a second follows
        // two times in three, a third one time in three after that, and there is never a fourth.
        // The text therefore cannot shrink to nothing, which would make the modulo below divide by
        // zero.
        for (int edit = 0; edit < 1 + static_cast<int>(next() % 3); ++edit) {
            const std::size_t at = next() % text.size();
            const char byte = alphabet[next() % alphabet.size()];
            switch (next() % 3) {
                case 0: text[at] = byte; break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
                default: text.erase(at, 1);
            }
        }
        try {
            const MotionProfile profile = parseMotionProfile(text, "p.json");
            // A UserError from the sampler counts as a refusal like one from the parser, so parsed
            // grows only when both accept the text. Any other exception ends the test as a
            // failure.
            ProfileSampler sampler(profile, SampleStep::fromText("0.01"), profile.duration());
            EXPECT_GE(sampler.sampleCount(), 1u);
            ++parsed;
        } catch (const UserError&) {
        }
    }
    EXPECT_GT(parsed, 20);  // some mutations change a value and still read: the values are reached too
}

}  // namespace
