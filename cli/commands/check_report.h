// The check's findings as the user reads them.
#pragma once

#include <cstdio>

#include "tracking_check.h"

namespace drive {

enum class VoltageBetweenSamples { block, linear };

void printCheckReport(std::FILE* stream, const TrackingReport& report, VoltageBetweenSamples between);

}  // namespace drive
