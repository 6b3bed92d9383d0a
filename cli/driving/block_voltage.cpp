#include "driving/block_voltage.h"

#include <algorithm>
#include <array>
#include <string>

#include "user_error.h"

namespace drive {

// The samples' inputs side by side, and one error exit for all of them:
// the same calls of the block as one at a time, at a fraction of the cost.
void BlockVoltage::voltagesAt(std::span<const double> times, double* voltages) {
    constexpr std::size_t batch = 16;
    std::array<std::array<double, trajectoryOrder>, batch> inputs;
    for (std::size_t first = 0; first < times.size(); first += batch) {
        const std::size_t count = std::min(batch, times.size() - first);
        for (std::size_t k = 0; k < count; ++k) inputs[k] = move_.at(times[first + k]);
        std::string failure;
        if (block_.evaluate(inputs.data(), voltages + first, count, failure) < count) throw UserError(failure);
    }
}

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
    void voltagesAt(std::span<const double> times, double* voltages) override {
        voltage_.voltagesAt(times, voltages);
    }

private:
    BlockDriver block_;
    BlockVoltage voltage_;
};

}  // namespace

std::unique_ptr<VoltageSource> BlockVoltageFactory::forMove(const RestToRestMove& move) const {
    return std::make_unique<OwnBlockVoltage>(module_, parameters_, move);
}

}  // namespace drive
