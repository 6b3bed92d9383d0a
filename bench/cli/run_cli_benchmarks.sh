#!/usr/bin/env bash
# Runs the I/O floor and `drive-voltage run` at each thread count side by
# side in one benchmark process, REPETITIONS times each, and prints per
# benchmark the fastest and slowest run, the samples per second of the
# fastest, and its ratio to the fastest floor. With --numpy, also times the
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
  --benchmark_repetitions="$repetitions" --benchmark_format=json --benchmark_out="$json" \
  --benchmark_out_format=json >/dev/null 2>&1
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    runs.setdefault(b["run_name"], []).append((b["real_time"], b["items_per_second"]))
floor = min(t for t, _ in runs["BM_IoFloor/2000000/real_time"])
print(f"{'benchmark':48} {'fastest':>9} {'slowest':>9} {'M samples/s':>12} {'/ floor':>8}")
for name, times in runs.items():
    fastest = min(times)
    print(f"{name:48} {fastest[0]:7.0f}ms {max(times)[0]:7.0f}ms {fastest[1] / 1e6:12.2f} {fastest[0] / floor:8.3f}")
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
