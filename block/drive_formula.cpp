// Built with floating-point contraction off: every product and sum below is
// its own IEEE operation, so the grouping written here decides the last bits.
#include "drive_formula.h"

double driveVoltage(const DriveParameters& p, const double (&u)[6]) {
    // The squares as single products, each the double nearest to the exact
    // square: what a correctly rounded pow(x, 2.0) returns, on every
    // platform, where the math libraries' own pow differ in the last bit.
    const double K2 = p.K * p.K;
    const double i2 = p.i * p.i;

    // Motor torque balance applied to a value and its next two derivatives.
    auto motor = [&](double a, double b, double c) {
        return (((((p.dvrot * p.R) * a + K2 * a) + (p.dvrot * p.L) * b) + (p.J * p.R) * b) +
                (p.J * p.L) * c);
    };
    const double M1 = motor(u[1], u[2], u[3]);
    const double M2 = motor(u[2], u[3], u[4]);
    const double M3 = motor(u[3], u[4], u[5]);

    const double load = ((((p.dvtrans * p.R) * u[1] + (p.dvtrans * p.L) * u[2]) + (p.m * p.R) * u[2]) +
                         (p.m * p.L) * u[3]);
    const double spring = ((p.R * u[0] - p.x0 * p.R) + p.L * u[1]);

    const double numerator = (((i2 * M1 + load) * p.cgear + (M1 * p.i + spring * p.cgear) * p.cbreak) +
                              (M3 * p.m + M2 * p.dvtrans) * p.i);
    return numerator / ((p.i * p.cgear) * p.K);
}

void driveVoltageGradient(const DriveParameters& p, double (&gradient)[6]) {
    // The motor balance's coefficients of a value and its next two derivatives.
    const double a = p.dvrot * p.R + p.K * p.K;
    const double b = p.dvrot * p.L + p.J * p.R;
    const double c = p.J * p.L;
    // M1 enters the numerator with this weight, M2 with dvtrans*i, M3 with m*i.
    const double w1 = (p.i * p.i) * p.cgear + p.i * p.cbreak;
    const double w2 = p.dvtrans * p.i;
    const double w3 = p.m * p.i;
    const double divisor = (p.i * p.cgear) * p.K;

    gradient[0] = ((p.R * p.cgear) * p.cbreak) / divisor;
    gradient[1] = ((a * w1 + (p.dvtrans * p.R) * p.cgear) + (p.L * p.cgear) * p.cbreak) / divisor;
    gradient[2] = ((b * w1 + (p.dvtrans * p.L + p.m * p.R) * p.cgear) + a * w2) / divisor;
    gradient[3] = (((c * w1 + (p.m * p.L) * p.cgear) + a * w3) + b * w2) / divisor;
    gradient[4] = (b * w3 + c * w2) / divisor;
    gradient[5] = (c * w3) / divisor;
}
