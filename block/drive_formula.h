#ifndef PELMAROSTIVKANE_BLOCK_DRIVE_FORMULA_H
#define PELMAROSTIVKANE_BLOCK_DRIVE_FORMULA_H

// The drive chain: a DC motor drives, through an elastic gear, a damped mass
// held by an elastic brake. Given the motion z of the mass and its first five
// derivatives, the formula yields the motor voltage that produces it.
struct DriveParameters {
    double R;        // motor resistance
    double L;        // motor inductance
    double K;        // motor constant
    double J;        // rotor inertia
    double dvrot;    // rotational damping
    double m;        // mass
    double dvtrans;  // translational damping
    double cgear;    // gear stiffness
    double i;        // gear ratio
    double cbreak;   // brake stiffness
    double x0;       // position at which the brake force is zero
};

// u[k] is the k-th time derivative of z, u[0] = z.
double driveVoltage(const DriveParameters& p, const double (&u)[6]);

// V is linear in z and its derivatives: gradient[k] is the exact dV/du[k],
// the coefficient of u[k] in the formula, rounded once per operation.
void driveVoltageGradient(const DriveParameters& p, double (&gradient)[6]);

#endif
