// Several instances in one host on one thread, their calls interleaved so
// that any value the block kept outside its record would reach the wrong
// instance: every instance's outputs equal, bit for bit, those of the same
// instance run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "instance_run.h"

namespace {

using instances::InstanceRun;
using instances::configs;

constexpr int steps = 300;
constexpr int startSpacing = 7;  // instance i starts amid the others' steps, at tick i * 7

std::vector<std::vector<uint64_t>> aloneReferences(int stepCount) {
    std::vector<std::vector<uint64_t>> references;
    for (const auto& config : configs()) references.push_back(instances::aloneOutputs(config, stepCount));
    return references;
}

TEST(InterleavedInstances, EachMatchesItsRunAlone) {
    const auto references = aloneReferences(steps);
    std::vector<std::unique_ptr<InstanceRun>> runs;
    for (const auto& config : configs()) runs.push_back(std::make_unique<InstanceRun>(config));

    const int instanceCount = static_cast<int>(runs.size());
    const int lastTick = (instanceCount - 1) * startSpacing + steps;
    for (int tick = 0; tick < lastTick; ++tick) {
        std::vector<InstanceRun*> active;
        for (int i = 0; i < instanceCount; ++i) {
            const int joined = tick - i * startSpacing;
            if (joined == 0) {
                ASSERT_TRUE(runs[i]->start()) << "instance " << i;
            }
            if (joined >= 0 && joined < steps) active.push_back(runs[i].get());
        }
        // Every instance's derivative call comes before any output call, in an
        // order that turns every tick; the outputs go the other way round.
        std::rotate(active.begin(), active.begin() + (active.empty() ? 0 : tick % active.size()), active.end());
        for (InstanceRun* run : active) run->derivative();
        for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->output();
    }
    for (int i = 0; i < instanceCount; ++i) {
        EXPECT_EQ(runs[i]->outputBits(), references[i]) << "instance " << i;
    }
}

TEST(InterleavedInstances, AnErrorStaysWithItsInstance) {
    const auto references = aloneReferences(steps);
    InstanceRun healthy(configs()[0]);
    InstanceRun refused(instances::InstanceConfig{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, std::numeric_limits<double>::quiet_NaN()}, 1, 1, 0});
    InstanceRun misused(configs()[1]);
    ASSERT_TRUE(healthy.start());
    ASSERT_TRUE(misused.start());
    EXPECT_FALSE(refused.start()) << "an initial value of NaN passed the parameter check";

    for (int k = 0; k < steps; ++k) {
        healthy.derivative();
        misused.session().methodCall(102);  // no such method
        misused.session().methodCall(144);
        healthy.output();
    }
    EXPECT_EQ(healthy.outputBits(), references[0]);
    EXPECT_EQ(healthy.session().errorStatus(), nullptr);
    EXPECT_NE(healthy.session().statusFlags() & 0x1000u, 0u) << "the no-error bit of a healthy instance was cleared";
    ASSERT_NE(misused.session().errorStatus(), nullptr);
    EXPECT_STREQ(misused.session().errorStatus(), "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)");
    ASSERT_NE(refused.session().errorStatus(), nullptr);
    EXPECT_STREQ(refused.session().errorStatus(), "Initial values have to be a  real \"xic\" vector with 1 elements.");
}

}  // namespace
