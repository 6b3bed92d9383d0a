// The check's findings as the user reads them.
#pragma once

#include <cstdio>

#include "tracking_check.h"

namespace drive {

enum class VoltageBetweenSamples { block, linear, zero };

// The figures with their units and times, then one line a limit.
void printCheckReport(std::FILE* stream, const TrackingReport& report, VoltageBetweenSamples between,
                      const Limits& limits = {});

}  // namespace drive
