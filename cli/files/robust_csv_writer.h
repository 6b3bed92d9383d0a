// The robustness study's table: one row per sample, in sample order, with
// the sample's index, the values drawn for the varied parameters (in the
// order they were given), its four figures and whether it met every limit:
//   sample,m,cbreak,...,max_tracking_error,peak_voltage,peak_current,peak_speed,ok
#pragma once

#include "files/buffered_output.h"
#include "robustness_study.h"

namespace drive {

void writeRobustCsv(BufferedOutput& output, const RobustnessRequest& request, const RobustnessResult& result);

}  // namespace drive
