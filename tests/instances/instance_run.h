// One block instance as a host runs it, step by step: a configuration
// (parameters and an input trajectory), a session on a loaded MEX file, and
// the output bits of every step.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host_session.h"
#include "mex_loader.h"

namespace instances {

struct InstanceConfig {
    std::array<double, 12> parameters;
    // Inputs of step k: z and its derivatives along a curve of its own.
    double amplitude;
    double frequency;
    double offset;

    std::array<double, 6> inputsAt(int step) const;
};

// Four instances that differ in every parameter and input.
const std::vector<InstanceConfig>& configs();

platform::MexModule& sharedModule();  // the block's MEX file, loaded once

class InstanceRun {
public:
    explicit InstanceRun(const InstanceConfig& config);

    // Sizes call and sample times; false when the block reported an error.
    bool start();
    // One integration step as the host makes it: inputs and derivatives,
    // then outputs. The halves can be separated to put other instances'
    // calls in between.
    void derivative();
    void output();
    void step() {
        derivative();
        output();
    }
    const std::vector<uint64_t>& outputBits() const { return outputs_; }
    platform::HostSession& session() { return *session_; }

private:
    const InstanceConfig& config_;
    std::unique_ptr<platform::HostSession> session_;
    int step_ = 0;
    std::vector<uint64_t> outputs_;
};

// The outputs of a configuration run alone, in a fresh session, for `steps` steps.
std::vector<uint64_t> aloneOutputs(const InstanceConfig& config, int steps);

}  // namespace instances
