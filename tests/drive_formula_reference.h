// The drive voltage written out in the test, from the physics, for checks
// that do not go through the block: V = R I + L I' + K omega with
// F = m z'' + dvtrans z' + cbreak (z - x0), phi = i z + F / cgear and
// I = (J omega' + dvrot omega + F / i) / K.
#pragma once

#include <array>
#include <cmath>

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

// The block's own grouping, operation by operation, written again here so
// that the program's V column can be compared bit for bit with something the
// block did not compute. The test target is built without contraction.
inline double groupedVoltage(const drive::DriveParameters& p, const std::array<double, 6>& u) {
    const double K2 = p.K * p.K;  // the nearest doubles to the squares
    const double i2 = p.i * p.i;
    const double dvrotR = p.dvrot * p.R, dvrotL = p.dvrot * p.L, JR = p.J * p.R, JL = p.J * p.L;
    const auto motor = [&](double a, double b, double c) {
        double sum = dvrotR * a + K2 * a;
        sum = sum + dvrotL * b;
        sum = sum + JR * b;
        return sum + JL * c;
    };
    const double M1 = motor(u[1], u[2], u[3]);
    const double M2 = motor(u[2], u[3], u[4]);
    const double M3 = motor(u[3], u[4], u[5]);
    double load = (p.dvtrans * p.R) * u[1] + (p.dvtrans * p.L) * u[2];
    load = load + (p.m * p.R) * u[2];
    load = load + (p.m * p.L) * u[3];
    const double spring = (p.R * u[0] - p.x0 * p.R) + p.L * u[1];
    const double gearTerm = (i2 * M1 + load) * p.cgear;
    const double brakeTerm = (M1 * p.i + spring * p.cgear) * p.cbreak;
    const double inertiaTerm = (M3 * p.m + M2 * p.dvtrans) * p.i;
    return ((gearTerm + brakeTerm) + inertiaTerm) / ((p.i * p.cgear) * p.K);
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
