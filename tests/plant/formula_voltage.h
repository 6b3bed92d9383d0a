// The voltage of the test's own formula along a move, scaled by `gain`: a
// gain of 1 is a correct drive, anything else a wrong one.
#pragma once

#include "drive_formula_reference.h"
#include "rest_to_rest_move.h"
#include "voltage_source.h"

namespace drive_test {

class FormulaVoltage final : public drive::VoltageSource {
public:
    FormulaVoltage(const drive::DriveParameters& p, const drive::RestToRestMove& move, double gain = 1.0)
        : p_(p), move_(move), gain_(gain) {}
    void enterInterval(double, double, double, double) override {}
    double voltageAt(double t) override { return gain_ * referenceVoltage(p_, move_.at(t)); }

private:
    drive::DriveParameters p_;
    drive::RestToRestMove move_;
    double gain_;
};

class FormulaVoltageFactory final : public drive::MoveVoltageFactory {
public:
    explicit FormulaVoltageFactory(const drive::DriveParameters& p) : p_(p) {}
    std::unique_ptr<drive::VoltageSource> forMove(const drive::RestToRestMove& move) const override {
        return std::make_unique<FormulaVoltage>(p_, move);
    }

private:
    drive::DriveParameters p_;
};

}  // namespace drive_test
