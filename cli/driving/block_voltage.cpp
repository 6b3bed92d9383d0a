#include "driving/block_voltage.h"

namespace drive {
namespace {

// The block instance and the source that drives it, as one object.
class OwnBlockVoltage final : public VoltageSource {
public:
    OwnBlockVoltage(const platform::MexModule& module, const DriveParameters& parameters,
                    const RestToRestMove& move)
        : block_(module, parameters), voltage_(block_, move) {}
    void enterInterval(double t0, double v0, double t1, double v1) override {
        voltage_.enterInterval(t0, v0, t1, v1);
    }
    double voltageAt(double t) override { return voltage_.voltageAt(t); }

private:
    BlockDriver block_;
    BlockVoltage voltage_;
};

}  // namespace

std::unique_ptr<VoltageSource> BlockVoltageFactory::forMove(const RestToRestMove& move) const {
    return std::make_unique<OwnBlockVoltage>(module_, parameters_, move);
}

}  // namespace drive
