#!/usr/bin/env bash
# Runs the I/O floor and `drive-voltage run` at each thread count side by
# side in one benchmark process, REPETITIONS times each in random order (so
# that a change in the machine's load falls on all of them alike), and
# prints per benchmark the fastest, median and slowest run, the samples per
# second of the fastest, and the ratios of the fastest and of the median to
# the floor's. With --numpy, also times the
# NumPy script on a file of the same kind.
#   bench/cli/run_cli_benchmarks.sh [BUILD_DIR] [REPETITIONS] [--numpy]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
repetitions="${2:-5}"
numpy="${3:-}"
json="$(mktemp)"
trap 'rm -f "$json"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/cli/drive_voltage_benchmark" --benchmark_filter='BM_IoFloor|BM_RunCsv' \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true --benchmark_format=json --benchmark_out="$json" \
  --benchmark_out_format=json >/dev/null 2>&1
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    runs.setdefault(b["run_name"], []).append((b["real_time"], b["items_per_second"]))
def median(values):
    values = sorted(values)
    return values[len(values) // 2]
floorTimes = [t for t, _ in runs["BM_IoFloor/2000000/real_time"]]
floor, floorMedian = min(floorTimes), median(floorTimes)
print(f"{'benchmark':46} {'fastest':>8} {'median':>8} {'slowest':>8} {'M samples/s':>11} {'/ floor':>7} {'median':>7}")
def order(name):
    threads = name.split("threads:")[1].split("/")[0] if "threads:" in name else "0"
    return (name.split("/")[0], int(threads))
for name in sorted(runs, key=order):
    times = runs[name]
    fastest = min(times)
    middle = median(t for t, _ in times)
    print(f"{name:46} {fastest[0]:6.0f}ms {middle:6.0f}ms {max(times)[0]:6.0f}ms {fastest[1] / 1e6:11.2f}"
          f" {fastest[0] / floor:7.3f} {middle / floorMedian:7.3f}")
PY

if [[ "$numpy" == "--numpy" ]]; then
  # The same kind of file: 2 M rows of 17-digit numbers.
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch" "$json"' EXIT
  /usr/bin/python3 -c '
import sys, numpy as np
t = np.linspace(1e-3, 1, 2000000)
z = np.column_stack([np.sin(3 * (k + 1) * t + 1) * 10.0 ** (k - 2) for k in range(6)])
np.savetxt(sys.argv[1], np.column_stack([t, z]), delimiter=",", fmt="%.17g", header="t,z,z1,z2,z3,z4,z5", comments="")
' "$scratch/in.csv"
  # Unset together, so that NumPy picks its own kernels (see the machine's notes).
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 "$root/bench/cli/numpy_reference.py" \
    "$root/examples/params.json" "$scratch/in.csv" "$scratch/out.csv"
fi
