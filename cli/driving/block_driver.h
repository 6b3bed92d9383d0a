// The block driven exactly as the platform host drives it: a HostSession
// with the MEX file's base name as the model name, the sizes call through the
// host signature, the sample-time initialisation (flag 101), then for every
// sample the inputs, the derivatives (flag 106) and the outputs (flag 104),
// and finally the terminate method. Calling the derivatives before the
// outputs makes the output at each sample that sample's V.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "drive_parameters.h"
#include "files/sample_batch.h"
#include "host_session.h"
#include "mex_loader.h"
#include "trajectory_sample.h"

namespace drive {

// Loads the MEX file with the system loader; throws UserError with the
// loader's reason.
std::unique_ptr<platform::MexModule> loadBlockModule(const std::string& path);

class BlockDriver {
public:
    // Makes the sizes call and initialises the sample times; throws
    // UserError with the block's text when it raises an error or leaves an
    // error status.
    BlockDriver(const platform::MexModule& module, const DriveParameters& parameters);
    ~BlockDriver();
    BlockDriver(const BlockDriver&) = delete;
    BlockDriver& operator=(const BlockDriver&) = delete;

    double voltage(const std::array<double, trajectoryOrder>& z) {
        session_.setInputs(z);
        call(platform::HostSession::derivativesFlag);
        call(platform::HostSession::outputsFlag);
        return session_.output();
    }

    // The voltage of every sample of the batch, in order, into
    // batch.voltages, with one error exit for the whole batch. Returns how
    // many samples got theirs; when that falls short of the batch, the block
    // failed at the next one and `failure` holds the message (as voltage()
    // would throw it).
    std::size_t evaluate(SampleBatch& batch, std::string& failure);
    // The same for `count` samples' inputs in place, their voltages into
    // `voltages` (count elements).
    std::size_t evaluate(const std::array<double, trajectoryOrder>* inputs, double* voltages, std::size_t count,
                         std::string& failure);

    // Ends the simulation through the block's terminate method (once).
    void terminate();

private:
    void call(double flag) {
        const auto raised = session_.methodCall(flag);
        if (raised || session_.errorStatus() != nullptr) [[unlikely]] fail(raised);
    }
    [[noreturn]] void fail(const std::optional<std::string>& raised) const;
    std::string failureText(const std::optional<std::string>& raised) const;

    std::string where_;
    platform::HostSession session_;
    bool terminated_ = false;
};

}  // namespace drive
