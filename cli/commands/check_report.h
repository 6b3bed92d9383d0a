// The check's findings as the user reads them.
#pragma once

#include <cstdio>
#include <string>

#include "tracking_check.h"

namespace drive {

enum class VoltageBetweenSamples { block, linear };

// "plant unlike the block: m = 4 (block 3), cbreak = 9 (block 8)", or empty
// when the check's plant is the block's.
std::string plantUnlikeTheBlock(const DriveParameters& block, const DriveParameters& plant);

// The figures with their units and times, then one line a limit. A limit
// broken gives its peak's time as well as when it was first exceeded.
// `plantNote` (plantUnlikeTheBlock's) follows the method when not empty.
void printCheckReport(std::FILE* stream, const TrackingReport& report, VoltageBetweenSamples between,
                      const Limits& limits = {}, const std::string& plantNote = {});

}  // namespace drive
