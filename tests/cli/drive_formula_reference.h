// The drive voltage written out in the test, from the physics, for checks
// that do not go through the block: V = R I + L I' + K omega with
// F = m z'' + dvtrans z' + cbreak (z - x0), phi = i z + F / cgear and
// I = (J omega' + dvrot omega + F / i) / K.
#pragma once

#include <array>

#include "drive_parameters.h"

namespace drive_test {

inline double referenceVoltage(const drive::DriveParameters& p, const std::array<double, 6>& z) {
    const double force[] = {p.m * z[2] + p.dvtrans * z[1] + p.cbreak * (z[0] - p.x0),
                            p.m * z[3] + p.dvtrans * z[2] + p.cbreak * z[1],
                            p.m * z[4] + p.dvtrans * z[3] + p.cbreak * z[2],
                            p.m * z[5] + p.dvtrans * z[4] + p.cbreak * z[3]};
    // omega and its first two derivatives
    const double omega[] = {p.i * z[1] + force[1] / p.cgear, p.i * z[2] + force[2] / p.cgear,
                            p.i * z[3] + force[3] / p.cgear};
    const double current = (p.J * omega[1] + p.dvrot * omega[0] + force[0] / p.i) / p.K;
    const double currentRate = (p.J * omega[2] + p.dvrot * omega[1] + force[1] / p.i) / p.K;
    return p.R * current + p.L * currentRate + p.K * omega[0];
}

inline drive::DriveParameters exampleParameters() {
    drive::DriveParameters p;
    p.R = 2;
    p.L = 0.5;
    p.K = 0.25;
    p.J = 0.125;
    p.dvrot = 1;
    p.m = 3;
    p.dvtrans = 0.5;
    p.cgear = 4;
    p.i = 2;
    p.cbreak = 8;
    p.x0 = 0.5;
    p.xic = 0;
    return p;
}

}  // namespace drive_test
