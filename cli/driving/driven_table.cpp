/*
 * Collects the samples and their voltages in two parallel lists, each voltage judged before it is
 * kept, and returns them only when the whole trajectory has passed.
 */
#include "driving/driven_table.h"

#include <memory>

#include "user_error.h"

namespace drive {

DrivenTable driveTable(SampleBatchSource& trajectory, BlockDriver& block, const VoltageVerdict& verdict,
                       const std::string& name, const BlockFailed& blockFailed) {
    DrivenTable table;
    const auto batch = std::make_unique<SampleBatch>();
    std::string failure;
    while (trajectory.nextBatch(*batch)) {
        const std::size_t done = block.evaluate(*batch, failure);
        for (std::size_t k = 0; k < done; ++k) {
            // The table still lacks this sample, so its size plus one is the sample's number from
            // 1: with 7 kept, this is sample 8.
            verdict.judge(batch->voltages[k], table.samples.size() + 1, batch->times[k],
                          [&] { return trajectory.sampleOrigin(*batch, k); });
            table.samples.push_back(batch->sample(k));
            table.voltages.push_back(batch->voltages[k]);
        }
        // Comes after the judging, so a refused V earlier in the batch wins over the block's
        // error.
        if (done < batch->size) {
            if (blockFailed) blockFailed(failure, table.samples.size());
            throw UserError(failure);
        }
    }
    if (table.samples.empty()) throw UserError(name + ": no samples after the header");
    return table;
}

}  // namespace drive
