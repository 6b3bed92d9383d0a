// A table's samples through the block once, kept with the block's voltage at
// each: what a study of the table drives every plant with.
#pragma once

#include <string>

#include "driving/block_driver.h"
#include "driving/voltage_verdict.h"
#include "files/sample_batch.h"
#include "robustness_study.h"

namespace drive {

// Throws UserError at the table's first fault, a block error or a V the
// verdict refuses, and when the table has no samples (`name` says which).
DrivenTable driveTable(SampleBatchSource& trajectory, BlockDriver& block, const VoltageVerdict& verdict,
                       const std::string& name);

}  // namespace drive
