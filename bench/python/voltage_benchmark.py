#!/usr/bin/python3
"""Block.voltage against the user's alternative, the vectorised NumPy
formula, and against itself on more threads; and the cost of a one-row call.

    PYTHONPATH=build/release/python bench/python/voltage_benchmark.py [ROWS] [REPETITIONS]

Each figure is the fastest of REPETITIONS runs (default 5) on ROWS rows
(default 10**7) of random z ... z5, so that the machine's other load shows
as little as it can; the runs go round the thread counts in turn, so that a
burst of other load falls on all of them rather than on one. Goals: on one thread at least 2 x NumPy; on k threads
a speed-up of at least 0.7 k up to 8; one row at most 2 us.
"""
import json
import sys
import time
from pathlib import Path

import numpy as np

import pelmarostivkane as pk

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench" / "cli"))
from numpy_reference import drive_voltage  # noqa: E402  (the formula the program's benchmark compares with)


def fastest(repetitions, call):
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 7
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with open(ROOT / "examples" / "params.json") as stream:
        params = json.load(stream)
    z = np.random.default_rng(1).standard_normal((rows, 6))
    block = pk.Block(params)
    columns = [np.ascontiguousarray(z[:, k]) for k in range(6)]

    counts = (1, 2, 4, 8)
    calls = {"numpy": lambda: drive_voltage(params, *columns)}
    calls.update({threads: (lambda threads=threads: block.voltage(z, threads=threads)) for threads in counts})
    best = {name: float("inf") for name in calls}
    for _ in range(repetitions):
        for name, call in calls.items():
            best[name] = min(best[name], fastest(1, call))

    numpy_time = best["numpy"]
    print(f"NumPy formula, {rows} rows: {numpy_time:.3f} s ({rows / numpy_time / 1e6:.1f} M rows/s)")
    one = best[1]
    for threads in counts:
        seconds = best[threads]
        print(f"Block.voltage on {threads} thread{'s' if threads > 1 else ' '}: {seconds:.3f} s "
              f"({rows / seconds / 1e6:.1f} M rows/s), {numpy_time / seconds:.2f} x NumPy, "
              f"speed-up {one / seconds:.2f} = {one / seconds / threads:.2f} x threads")

    row = np.zeros((1, 6))
    calls = 200_000
    per_call = fastest(repetitions, lambda: [block.voltage(row) for _ in range(calls)]) / calls
    print(f"one-row call: {per_call * 1e6:.2f} us")


if __name__ == "__main__":
    main()
