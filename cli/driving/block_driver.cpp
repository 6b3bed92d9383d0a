/*
 * Runs one instance of the block through a host session. The constructor makes the sizes call and
 * the sample-time initialisation, evaluate() passes inputs to the session in bulk, and terminate()
 * ends the simulation. The block can fail by raising an error or by leaving an error status; both
 * become one text that starts with the module's path. The constructor throws that text, while
 * evaluate() hands it back with the number of samples done, so the voltages before the failure
 * stay usable.
 */
#include "driving/block_driver.h"

#include <vector>

#include "mex_arrays.h"
#include "user_error.h"

namespace drive {
namespace {

// The arrays keep the order of dialogValues(), because the block gets them by position and not by
// name.
std::vector<platform::ArrayPtr> dialogArrays(const DriveParameters& parameters) {
    std::vector<platform::ArrayPtr> arrays;
    for (double value : parameters.dialogValues()) arrays.push_back(platform::makeDoubleScalar(value));
    return arrays;
}

}  // namespace

std::unique_ptr<platform::MexModule> loadBlockModule(const std::string& path) {
    try {
        return std::make_unique<platform::MexModule>(path);
    } catch (const platform::LoadError& error) {
        // The loader's reason names the file already.
        throw UserError(error.what());
    }
}

BlockDriver::BlockDriver(const platform::MexModule& module, const DriveParameters& parameters)
    : where_(module.path()), session_(module.entry(), module.baseName(), dialogArrays(parameters)) {
    const platform::SizesCallResult sizes = session_.initializeSizes();
    if (sizes.raisedError) throw UserError(where_ + ": " + *sizes.raisedError);
    // The block's own status is looked at before the missing sizes, so its message wins over the
    // general one.
    if (session_.errorStatus() != nullptr) throw UserError(where_ + ": " + session_.errorStatus());
    if (!sizes.sizes) throw UserError(where_ + ": the sizes call returned no sizes");
    const auto raised = session_.methodCall(101);
    if (raised || session_.errorStatus() != nullptr) fail(raised);
}

BlockDriver::~BlockDriver() {
    try {
        terminate();
    } catch (...) {
        // Destruction during an error already being reported.
    }
}

void BlockDriver::terminate() {
    if (terminated_) return;
    // Set before the call, so that a terminate method that throws is not run again by the
    // destructor.
    terminated_ = true;
    session_.terminate();
}

std::size_t BlockDriver::evaluate(SampleBatch& batch, std::string& failure) {
    return evaluate(batch.inputs.data(), batch.voltages.data(), batch.size, failure);
}

std::size_t BlockDriver::evaluate(const std::array<double, trajectoryOrder>* inputs, double* voltages,
                                  std::size_t count, std::string& failure) {
    const platform::SampleEvaluation done = session_.evaluateSamples(inputs, voltages, count);
    if (done.evaluated < count) [[unlikely]] failure = failureText(done.raisedError);
    return done.evaluated;
}

std::string BlockDriver::failureText(const std::optional<std::string>& raised) const {
    // A raised error goes before a status when both are there.
    if (raised) return where_ + ": " + *raised;
    const char* status = session_.errorStatus();
    return where_ + ": " + (status != nullptr ? status : "");
}

void BlockDriver::fail(const std::optional<std::string>& raised) const { throw UserError(failureText(raised)); }

}  // namespace drive
