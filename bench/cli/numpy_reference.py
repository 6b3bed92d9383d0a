#!/usr/bin/python3
"""The drive voltage for a trajectory CSV, vectorised with NumPy: the
reference that drive-voltage's end-to-end throughput is compared against.

    numpy_reference.py PARAMS.json TRAJECTORY.csv OUT.csv

Reads t,z,z1,z2,z3,z4,z5, writes t,z,z1,z2,z3,z4,z5,V with 17 significant
digits (enough to read back to the same bits) and prints the time taken.
"""
import json
import sys
import time

import numpy as np


def drive_voltage(p, z, z1, z2, z3, z4, z5):
    R, L, K, J = p["R"], p["L"], p["K"], p["J"]
    dvrot, m, dvtrans = p["dvrot"], p["m"], p["dvtrans"]
    cgear, i, cbreak, x0 = p["cgear"], p["i"], p["cbreak"], p["x0"]
    K2 = K * K
    i2 = i * i

    def M(a, b, c):
        return (dvrot * R + K2) * a + (dvrot * L + J * R) * b + J * L * c

    M1 = M(z1, z2, z3)
    M2 = M(z2, z3, z4)
    M3 = M(z3, z4, z5)
    P = dvtrans * R * z1 + dvtrans * L * z2 + m * R * z2 + m * L * z3
    Q = R * z - x0 * R + L * z1
    return ((i2 * M1 + P) * cgear + (M1 * i + Q * cgear) * cbreak + (M3 * m + M2 * dvtrans) * i) / (
        i * cgear * K)


def main():
    params_path, input_path, output_path = sys.argv[1:4]
    start = time.perf_counter()
    with open(params_path) as stream:
        params = json.load(stream)
    data = np.loadtxt(input_path, delimiter=",", skiprows=1, ndmin=2)
    voltage = drive_voltage(params, *(data[:, column] for column in range(1, 7)))
    table = np.column_stack([data, voltage])
    np.savetxt(output_path, table, delimiter=",", fmt="%.17g", header="t,z,z1,z2,z3,z4,z5,V", comments="")
    elapsed = time.perf_counter() - start
    rows = table.shape[0]
    print(f"{rows} rows in {elapsed:.3f} s: {rows / elapsed / 1e6:.3f} M rows/s")


if __name__ == "__main__":
    main()
