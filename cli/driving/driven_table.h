// A table's samples through the block once, kept with the block's voltage at
// each: what a study of the table drives every plant with.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "driving/block_driver.h"
#include "driving/voltage_verdict.h"
#include "files/sample_batch.h"
#include "robustness_study.h"

namespace drive {

// What a caller makes of an error of the block: its message, and how many
// samples were driven before it. Where it returns, driveTable throws it as
// a UserError.
using BlockFailed = std::function<void(const std::string& failure, std::size_t driven)>;

// Throws UserError at the table's first fault, a block error (after
// `blockFailed`, when given) or a V the verdict refuses, and when the table
// has no samples (`name` says which).
DrivenTable driveTable(SampleBatchSource& trajectory, BlockDriver& block, const VoltageVerdict& verdict,
                       const std::string& name, const BlockFailed& blockFailed = {});

}  // namespace drive
