#!/usr/bin/env bash
# Runs the block benchmarks of a build and prints the medians and the ratios
# of the MEX calls to the bare formula and to the floor.
#   bench/block/run_block_benchmarks.sh [BUILD_DIR] [CPU]
# BUILD_DIR defaults to build/release, CPU (the core to pin to) to 2.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
cpu="${2:-2}"
options=(--benchmark_repetitions=7 --benchmark_report_aggregates_only=true --benchmark_format=csv)

run() { taskset -c "$cpu" "$build/bench/block/$1" "${options[@]}" 2>/dev/null; }

{ run block_formula_bench; run block_mex_bench; } | awk -F, '
  $1 ~ /_median"?$/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
    ns[name] = $4; order[++n] = name
  }
  END {
    for (i = 1; i <= n; ++i) printf "%-40s %10.1f ns\n", order[i], ns[order[i]]
    call = ns["DerivativeAndOutputCall"]
    if (ns["DriveFormula"] > 0) printf "%-40s %10.2f\n", "ratio call / formula (2/1)", call / ns["DriveFormula"]
    if (ns["DerivativeAndOutputFloor"] > 0) printf "%-40s %10.2f\n", "ratio call / floor (2/3)", call / ns["DerivativeAndOutputFloor"]
  }'
