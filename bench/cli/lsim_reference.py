#!/usr/bin/env python3
"""The robustness study's plants by scipy.signal.lsim, the Python engineer's
tool: for each plant, the state-space model dy/dt = A y + b V + c with
first-order hold on the samples' V (lsim's exact discretisation), then the
figures at the samples. Reads the plants and the voltage as the benchmark
wrote them, prints the plants per second of the loop on one line.

    lsim_reference.py STUDY.json
"""
import json
import sys
import time

import numpy as np
from scipy import signal


def main():
    with open(sys.argv[1]) as source:
        study = json.load(source)
    t = np.array(study["t"])
    z = np.array(study["z"])
    inputs = np.column_stack([np.array(study["v"]), np.ones_like(t)])
    plants = study["plants"]
    start = time.perf_counter()
    worst = 0.0
    for plant in plants:
        a = np.array(plant["A"])
        b = np.column_stack([plant["b"], plant["c"]])
        system = signal.StateSpace(a, b, np.eye(5), np.zeros((5, 2)))
        _, _, states = signal.lsim(system, inputs, t, X0=np.array(plant["y0"]), interp=True)
        figures = (np.max(np.abs(states[:, 0])), np.max(np.abs(states[:, 2])), np.max(np.abs(states[:, 3] - z)))
        worst = max(worst, figures[2])
    elapsed = time.perf_counter() - start
    print(f"{len(plants) / elapsed:.6g} {worst:.9g}")


if __name__ == "__main__":
    main()
