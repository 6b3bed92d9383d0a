// The forward model's voltage straight from the block, at whatever time the
// check asks for, with the move's analytic trajectory as the block's inputs.
#pragma once

#include <memory>

#include "driving/block_driver.h"
#include "rest_to_rest_move.h"
#include "voltage_source.h"

namespace drive {

class BlockVoltage final : public VoltageSource {
public:
    BlockVoltage(BlockDriver& block, const RestToRestMove& move) : block_(block), move_(move) {}
    void enterInterval(double, double, double, double) override {}
    double voltageAt(double t) override { return block_.voltage(move_.at(t)); }
    void voltagesAt(std::span<const double> times, double* voltages) override;

private:
    BlockDriver& block_;
    RestToRestMove move_;
};

// Sources for the search and the study: each with a block instance of its
// own, made through the one loaded MEX file with the block's parameters.
class BlockVoltageFactory final : public MoveVoltageFactory {
public:
    BlockVoltageFactory(const platform::MexModule& module, const DriveParameters& parameters)
        : module_(module), parameters_(parameters) {}
    std::unique_ptr<VoltageSource> forMove(const RestToRestMove& move) const override;

private:
    const platform::MexModule& module_;
    DriveParameters parameters_;
};

}  // namespace drive
