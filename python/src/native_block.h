// The block for Python: one loaded MEX file with the block's parameters and
// a block instance per thread (each its own record in its own host session,
// as drive-voltage drives it), kept from call to call so that a call of one
// row costs only the block's two method calls and the way in and out.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "driving/block_driver.h"
#include "host_session.h"
#include "mex_loader.h"
#include "sample_columns.h"

namespace pybinding {

// Loads the MEX file; throws BlockFailure with the loader's reason.
std::shared_ptr<const platform::MexModule> loadModule(const std::string& path);

class NativeBlock {
public:
    // Makes the sizes call of the first instance; throws BlockFailure with
    // the block's message when a parameter fails its check.
    NativeBlock(std::shared_ptr<const platform::MexModule> module, const drive::DriveParameters& parameters);

    // V of every row into `voltages` (rows.rows elements), the rows cut into
    // one contiguous range per thread. Every V is the one a single instance
    // gives, whatever the threads. Throws, for the first failing row in
    // order: drive::UserError for a non-finite input or V, BlockFailure for
    // an error of the block. Safe to call from several threads at once (the
    // calls take turns).
    void voltages(const SampleColumns& rows, double* voltages, unsigned threads);

    // The sizes call at the command line with the block's parameters.
    platform::SizesVector sizes() const;

    const platform::MexModule& module() const { return *module_; }
    const std::shared_ptr<const platform::MexModule>& sharedModule() const { return module_; }
    const drive::DriveParameters& parameters() const { return parameters_; }

private:
    drive::BlockDriver& instance(std::size_t index);

    std::shared_ptr<const platform::MexModule> module_;
    drive::DriveParameters parameters_;
    std::vector<std::unique_ptr<drive::BlockDriver>> instances_;
    std::mutex busy_;
};

// A block instance made through the MEX file; throws BlockFailure.
std::unique_ptr<drive::BlockDriver> makeBlockInstance(const platform::MexModule& module,
                                                      const drive::DriveParameters& parameters);

// The threads a call of `rows` samples uses when asked for `requested` (0:
// the cores this process may run on): never more than the rows make worth
// starting.
unsigned threadsFor(std::size_t rows, unsigned requested);

}  // namespace pybinding
