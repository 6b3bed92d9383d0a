// The forward model's voltage straight from the block, at whatever time the
// solver asks for, with the move's analytic trajectory as the block's inputs.
#pragma once

#include "driving/block_driver.h"
#include "rest_to_rest_move.h"
#include "voltage_source.h"

namespace drive {

class BlockVoltage final : public VoltageSource {
public:
    BlockVoltage(BlockDriver& block, const RestToRestMove& move) : block_(block), move_(move) {}
    void enterInterval(double, double, double, double) override {}
    double voltageAt(double t) override { return block_.voltage(move_.at(t)); }

private:
    BlockDriver& block_;
    RestToRestMove move_;
};

}  // namespace drive
