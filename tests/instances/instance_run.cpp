/*
 * Drives one block instance through a host session and records the bits of its output after each
 * step. Setup must succeed in `start` before steps are made, and within a step `derivative` comes
 * before `output`. All runs share one loaded module, while each has its own session and step
 * counter.
 */
#include "instance_run.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace instances {

// At step 0 the sine is 0 and the cosine 1, so amplitude 0.1, frequency 3 and offset 0 give a
// first derivative of 0.3, a third of -2.7 and a fifth of 24.3.
std::array<double, 6> InstanceConfig::inputsAt(int step) const {
    const double t = 1e-3 * step;
    const double w = frequency;
    const double s = std::sin(w * t);
    const double c = std::cos(w * t);
    // z = offset + amplitude sin(wt) and its first five derivatives.
    return {offset + amplitude * s, amplitude * w * c, -amplitude * w * w * s, -amplitude * w * w * w * c,
            amplitude * w * w * w * w * s, amplitude * w * w * w * w * w * c};
}

// The static table lives until the program ends, which matters because a run keeps a reference to
// its configuration.
const std::vector<InstanceConfig>& configs() {
    static const std::vector<InstanceConfig> table{
        {{2, 0.5, 0.25, 0.125, 1, 3, 0.5, 4, 2, 8, 0.5, 0}, 0.1, 3.0, 0.0},
        {{1.2, 2e-3, 0.08, 3e-5, 1e-4, 12, 30, 2e5, 25, 5e4, 0.02, 0.01}, 0.05, 7.5, 0.3},
        {{0.7, 1e-2, 1.5, 2e-2, 3e-3, 0.4, 2, 900, 0.5, 120, -1, 0}, 2.0, 0.4, -1.0},
        {{45, 0.3, 0.01, 7, 0.9, 1e3, 1e2, 1e7, 100, 1e6, 3, -2.5}, 1e-3, 60.0, 5.0},
    };
    return table;
}

platform::MexModule& sharedModule() {
    static platform::MexModule module(MEX_FILE_PATH);
    return module;
}

InstanceRun::InstanceRun(const InstanceConfig& config) : config_(config) {
    std::vector<platform::ArrayPtr> params;
    for (double value : config.parameters) params.push_back(platform::makeDoubleScalar(value));
    platform::MexModule& module = sharedModule();
    session_ = std::make_unique<platform::HostSession>(module.entry(), module.baseName(), std::move(params));
}

bool InstanceRun::start() {
    const platform::SizesCallResult sizes = session_->initializeSizes();
    // Sample times are requested only after the sizes call has succeeded.
    if (!sizes.sizes || session_->errorStatus() != nullptr) return false;
    return !session_->initializeSampleTimes() && session_->errorStatus() == nullptr;
}

void InstanceRun::derivative() {
    // The counter advances here, so a second call without an output skips a point of the
    // trajectory.
    session_->setInputs(config_.inputsAt(step_++));
    session_->derivatives();
}

void InstanceRun::output() {
    session_->outputs();
    outputs_.push_back(std::bit_cast<uint64_t>(session_->output()));
}

std::vector<uint64_t> aloneOutputs(const InstanceConfig& config, int steps) {
    InstanceRun run(config);
    if (!run.start()) throw std::runtime_error("an instance alone did not start");
    for (int k = 0; k < steps; ++k) run.step();
    return run.outputBits();
}

}  // namespace instances
