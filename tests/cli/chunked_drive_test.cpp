// The run in chunks on several threads against the one-thread run, in this
// process: over every chunk size on small trajectories (so that chunk
// boundaries fall on every line, blank or bad), for mapped and streamed
// input, the same bytes and the same first error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "drive_formula_reference.h"
#include "driving/block_driver.h"
#include "driving/checked_drive.h"
#include "driving/move_chunks.h"
#include "driving/chunked_drive.h"
#include "driving/drive_pipeline.h"
#include "driving/parallel_check.h"
#include "driving/voltage_verdict.h"
#include "files/buffered_output.h"
#include "files/drive_csv_writer.h"
#include "files/trajectory_csv_reader.h"
#include "following_model.h"
#include "indexed_samples.h"
#include "plots/plot_series.h"
#include "mex_loader.h"
#include "rest_to_rest_move.h"
#include "program_runner.h"
#include "user_error.h"

namespace {

using namespace drive;
using drive_test::ScratchDirectory;

struct Outcome {
    std::string output;  // when the run succeeds
    std::string error;
    std::uint64_t samples = 0;
    std::string misfit;  // the derivative columns' first misfit, with its line
};

std::string misfitOf(const TrajectoryCsvReader& reader) {
    const auto misfit = reader.derivativeMisfit();
    return misfit ? std::to_string(misfit->line) + ": " + drive::misfitText(*misfit) : "";
}

struct Input {
    std::string path;
    std::size_t capacity;
    bool map;
    bool allowNonFinite = false;
};

// Runs `drive` with a writer to a scratch file; the output counts only for
// a run that succeeds, since a failed run keeps no output.
template <class Drive>
Outcome capture(const std::string& outPath, Drive drive) {
    Outcome outcome;
    const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    try {
        BufferedOutput output(fd, outPath);
        DriveCsvWriter writer(output);
        outcome.samples = drive(writer);
        output.flush();
        outcome.output = drive_test::readFile(outPath);
    } catch (const UserError& error) {
        outcome.error = error.what();
    }
    ::close(fd);
    return outcome;
}

Outcome oneThread(const platform::MexModule& module, const Input& input, const std::string& outPath) {
    std::string misfit;
    Outcome outcome = capture(outPath, [&](DriveCsvWriter& writer) {
        TrajectoryCsvReader reader(input.path, input.capacity, input.map);
        reader.allowNonFinite(input.allowNonFinite);
        BlockDriver block(module, drive_test::exampleParameters());
        const VoltageVerdict verdict(drive_test::exampleParameters(), input.allowNonFinite);
        const std::uint64_t samples = runDrivePipeline(reader, block, writer, {&verdict, nullptr, nullptr});
        misfit = misfitOf(reader);
        return samples;
    });
    outcome.misfit = misfit;
    return outcome;
}

Outcome inChunks(const platform::MexModule& module, const Input& input, const std::string& outPath,
                 unsigned threads, std::size_t chunkBytes) {
    std::string misfit;
    Outcome outcome = capture(outPath, [&](DriveCsvWriter& writer) {
        TrajectoryCsvReader reader(input.path, input.capacity, input.map);
        reader.allowNonFinite(input.allowNonFinite);
        ChunkedDrive drive(module, drive_test::exampleParameters(), threads, ChunkedDrive::Shape{chunkBytes, 4096, 2});
        const VoltageVerdict verdict(drive_test::exampleParameters(), input.allowNonFinite);
        const std::uint64_t samples = drive.run(reader, writer, ChunkedStages{&verdict, nullptr, {}, {}, {}, {}, {}});
        misfit = misfitOf(reader);
        return samples;
    });
    outcome.misfit = misfit;
    return outcome;
}

const std::string header = "t,z,z1,z2,z3,z4,z5\n";

struct Trajectory {
    const char* name;
    std::string text;
    const char* error;  // what the one-thread run says, "" for none
    bool allowNonFinite = false;
};

const Trajectory trajectories[] = {
    {"Spellings", header + "0,1,2,3,4,5,6\r\n\n  \n0.5, 1.5 ,+2,inf,-inf,nan,1e-3\n\t\n1,0,0,0,0,0,0\r\n2,1,1,1,1,1,1", "",
     true},
    {"NonFiniteRefused", header + "0,0,0,0,0,0,0\n1,0,0,0,0,-inf,0\n", ":3:11: \"-inf\" is not finite"},
    {"VoltageNotFinite", header + "0,0,0,0,0,0,0\n1,1e308,1e308,0,0,0,0\n2,x\n",
     ":3: V is not finite (inf) at sample 2, t = 1"},
    {"OnlyBlankLines", header + "\n \n\t\n", ""},
    {"BadNumberLate", header + "0,0,0,0,0,0,0\n1,0,0,0,0,0,0\n2,0,0,0,0,0,0\n3,0,0,0,0,0,zz\n", ":5:13: \"zz\""},
    {"FirstOfTwoFaults", header + "0,0,0,0,0,0,0\n1,0,x,0,0,0,0\n2,0,0,0,0,0,0\n3,0,0,0,0,0,zz\n", ":3:5: \"x\""},
    {"TimeBackAfterBlankLines", header + "0,0,0,0,0,0,0\n1,0,0,0,0,0,0\n\n\n 0.5,0,0,0,0,0,0\n", ":6:2: time 0.5"},
    {"TimeStandsAtTheEnd", header + "0,0,0,0,0,0,0\n1,0,0,0,0,0,0\n2,0,0,0,0,0,0\n2,0,0,0,0,0,0", ":5:1: time 2"},
    {"TimeBackAtTheSecondRow", header + "1,0,0,0,0,0,0\n0,0,0,0,0,0,0\n2,0,0,0,0,0,0\n", ":3:1: time 0"},
    {"TooFewFieldsUnterminated", header + "0,0,0,0,0,0,0\n1,0,0,0,0,0,0\n2,0,0", ":4: expected 7 fields"},
    {"TimeNotFinite", header + "0,0,0,0,0,0,0\nnan,0,0,0,0,0,0\n", ":3:1: time nan is not finite"},
    // z moves at z1 = 1 but jumps by 2 at t = 3 (line 5): the misfit's row,
    // whichever chunk holds it or whichever join it falls on.
    {"DerivativeMisfit",
     header + "0,0,1,0,0,0,0\n1,1,1,0,0,0,0\n2,2,1,0,0,0,0\n3,5,1,0,0,0,0\n4,6,1,0,0,0,0\n5,9,1,0,0,0,0\n", ""},
    // z is 5 at t = 3 (line 5) where the rows on either side say 3: that
    // row alone is wrong, whichever chunks hold the three rows.
    {"DerivativeSpike",
     header + "0,0,1,0,0,0,0\n1,1,1,0,0,0,0\n2,2,1,0,0,0,0\n3,5,1,0,0,0,0\n4,4,1,0,0,0,0\n5,5,1,0,0,0,0\n", ""},
    {"LineLongerThanTheBuffer", header + "0,0,0,0,0,0,0\n1,0,0,0,0,0," + std::string(80, '0') + "\n2,0,0,0,0,0,0\n",
     ":3: line longer than 63 bytes"},
};

void PrintTo(const Trajectory& item, std::ostream* stream) { *stream << item.name; }

class ChunkedDriveAgrees : public testing::TestWithParam<Trajectory> {};

TEST_P(ChunkedDriveAgrees, WithTheOneThreadRunAtEveryChunkSize) {
    const Trajectory& trajectory = GetParam();
    const platform::MexModule module(drive_test::mexPath());
    ScratchDirectory scratch;
    const std::string path = (scratch / "in.csv").string();
    drive_test::writeFile(path, trajectory.text);
    for (const bool map : {true, false}) {
        // A small buffer for streamed input, so that its limit is reached.
        const Input input{path, 64, map, trajectory.allowNonFinite};
        const Outcome expected = oneThread(module, input, (scratch / "one.csv").string());
        if (std::string(trajectory.name) == "DerivativeMisfit") {
            EXPECT_EQ(expected.misfit.substr(0, 20), "5: z does not fit z1");
        }
        if (std::string(trajectory.name) == "DerivativeSpike") {
            EXPECT_EQ(expected.misfit.substr(0, 25), "5: z on this row (t = 3) ");
        }
        if (*trajectory.error == '\0') {
            EXPECT_EQ(expected.error, "");
        } else if (map && std::string(trajectory.name) == "LineLongerThanTheBuffer") {
            EXPECT_EQ(expected.error, "") << "a mapped file has no line limit";
        } else {
            EXPECT_EQ(expected.error, path + trajectory.error + expected.error.substr(path.size() +
                                                                                      std::strlen(trajectory.error)));
        }
        for (std::size_t chunkBytes = 1; chunkBytes <= trajectory.text.size(); ++chunkBytes) {
            const Outcome chunked = inChunks(module, input, (scratch / "chunked.csv").string(), 2, chunkBytes);
            ASSERT_EQ(chunked.error, expected.error) << "chunks of " << chunkBytes << (map ? ", mapped" : "");
            ASSERT_EQ(chunked.output, expected.output) << "chunks of " << chunkBytes << (map ? ", mapped" : "");
            ASSERT_EQ(chunked.samples, expected.samples);
            ASSERT_EQ(chunked.misfit, expected.misfit) << "chunks of " << chunkBytes << (map ? ", mapped" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkedDriveAgrees, testing::ValuesIn(trajectories),
                         [](const testing::TestParamInfo<Trajectory>& info) { return std::string(info.param.name); });

// Errors of the block itself, from a stand-in that fails on chosen inputs:
// the first in the file's order wins, raised or left as an error status,
// against bad lines before and after it.
TEST(ChunkedDrive, BlockErrorsAtTheirPlaceInTheFile) {
    const platform::MexModule module(FAILING_BLOCK_MEX);
    ScratchDirectory scratch;
    const std::string rows = "0,0,0,0,0,0,0\n1,0,0,0,0,0,0\n";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {header + rows + "2,0,0,0,0,0,666\n3,0,0,0,0,0,0\n4,x,0,0,0,0,0\n", "FailingBlock: raised at 666"},
        {header + rows + "2,0,0,0,0,0,777\n3,0,0,0,0,0,0\n4,0,0,0,0,0,666\n", "FailingBlock: status at 777"},
        {header + rows + "2,x,0,0,0,0,0\n3,0,0,0,0,0,666\n", ":4:3: \"x\" is not a number"},
        // The time is checked before the sample goes to the block.
        {header + rows + "0.5,0,0,0,0,0,666\n", ":4:1: time 0.5 does not increase"},
    };
    for (const auto& item : cases) {
        const std::string path = (scratch / "in.csv").string();
        drive_test::writeFile(path, item.text);
        const Input input{path, 64, true};
        const Outcome expected = oneThread(module, input, (scratch / "one.csv").string());
        EXPECT_NE(expected.error.find(item.error), std::string::npos) << expected.error;
        for (std::size_t chunkBytes = 1; chunkBytes <= item.text.size(); ++chunkBytes) {
            for (const unsigned threads : {1u, 3u}) {
                const Outcome chunked = inChunks(module, input, (scratch / "chunked.csv").string(), threads, chunkBytes);
                ASSERT_EQ(chunked.error, expected.error) << item.text << "chunks of " << chunkBytes;
            }
        }
    }
}

// A worker asks the block between a move's samples too; when that fails,
// the samples before the step are followed and the failure comes at the
// step's turn, as the model would have met it asking there itself.
class FailsInsideStep final : public VoltageSource {
public:
    FailsInsideStep(double after, double before) : after_(after), before_(before) {}
    void enterInterval(double, double, double, double) override {}
    double voltageAt(double t) override {
        if (t > after_ && t < before_) throw UserError("FailingBlock: raised inside the step");
        return 1.0;
    }

private:
    double after_, before_;
};

// A chunk's later work done as soon as it is posted, on the calling thread.
struct RunsTasksAtOnce final : OrderedWorkLater {
    std::exception_ptr error;
    void post(std::size_t, std::function<void(unsigned)> task) override { task(0); }
    void finish(std::size_t, std::exception_ptr finished) override { error = finished; }
};

TEST(ChunkedDrive, BlockFailureInsideAStepAtItsTurn) {
    const platform::MexModule module(DRIVE_VOLTAGE_MEX);
    const DriveParameters parameters = drive_test::exampleParameters();
    BlockDriver block(module, parameters);
    auto batch = std::make_unique<SampleBatch>();
    const RestToRestMove move(0.0, 0.1, 1.0);
    const RestToRestMoveSampler sampler(move, SampleStep::fromText("0.01"), 1.0);
    const IndexedSamplesOf<RestToRestMoveSampler> samples(sampler);
    for (const std::uint64_t firstIndex : {std::uint64_t{0}, std::uint64_t{40}}) {
        MoveChunk chunk;
        chunk.firstIndex = firstIndex;
        chunk.count = 20;
        // The step that ends at the chunk's sample 5.
        FailsInsideStep inside(samples.sampleAt(firstIndex + 4).t, samples.sampleAt(firstIndex + 5).t);
        driveMoveChunk(chunk, samples, nullptr, block, *batch, true, &inside);
        ASSERT_EQ(chunk.followed.samples.size(), 20u);
        ASSERT_TRUE(chunk.followed.stepFailure);
        EXPECT_EQ(*chunk.followed.stepFailure, "FailingBlock: raised inside the step");
        EXPECT_EQ(chunk.followed.failedAt, 5u);
        EXPECT_EQ(chunk.followed.steps.size(), 5u);

        LinearVoltage unused;
        const auto model = followingModel(parameters, unused, {}, std::nullopt);
        const SampleFollower follow = checkFollower(*model, nullptr);
        std::size_t followed = 99;
        try {
            follow(chunk.followed, firstIndex, [](std::size_t) { return std::string(); }, followed);
            ADD_FAILURE() << "the failure was not raised";
        } catch (const UserError& error) {
            EXPECT_STREQ(error.what(), "FailingBlock: raised inside the step");
        }
        EXPECT_EQ(model->report().samples, 5u) << "from sample " << firstIndex;
        EXPECT_EQ(followed, 5u) << "from sample " << firstIndex;

        // The same on the workers' check, its chunk folded whole and, for a
        // picture, a sample at a time.
        for (const bool drawn : {false, true}) {
            const auto parallelModel = followingModel(parameters, unused, {}, std::nullopt);
            const ChunkedDrive drive(module, parameters, 1, ChunkedDrive::Shape{});
            PlotSeries plot(true);
            ParallelCheck parallel(*parallelModel->linearCheck(), drive, drawn ? &plot : nullptr, nullptr);
            RunsTasksAtOnce later;
            parallel.prepare(0, 0, chunk.followed, true, later);
            ASSERT_FALSE(later.error);
            followed = 99;
            try {
                parallel.follower()(chunk.followed, firstIndex, [](std::size_t) { return std::string(); }, followed);
                ADD_FAILURE() << "the failure was not raised, drawn " << drawn;
            } catch (const UserError& error) {
                EXPECT_STREQ(error.what(), "FailingBlock: raised inside the step");
            }
            EXPECT_EQ(parallelModel->report().samples, 5u) << "from sample " << firstIndex << ", drawn " << drawn;
            EXPECT_EQ(followed, 5u) << "from sample " << firstIndex << ", drawn " << drawn;
        }
    }
}

}  // namespace
