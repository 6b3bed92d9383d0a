#!/usr/bin/env bash
# Runs the block benchmarks of a build and prints, per benchmark, the fastest
# and the median of the repetitions, and the ratios (of the fastest) of the
# MEX calls to the bare formula and to the floor.
#   bench/block/run_block_benchmarks.sh [BUILD_DIR] [CPU]
# BUILD_DIR defaults to build/release, CPU (the core to pin to) to 2.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
cpu="${2:-2}"
options=(--benchmark_repetitions=15 --benchmark_report_aggregates_only=true --benchmark_format=csv)

run() { taskset -c "$cpu" "$build/bench/block/$1" "${options[@]}" 2>/dev/null; }

{ run block_formula_bench; run block_mex_bench; } | awk -F, '
  {
    name = $1; gsub(/"/, "", name)
    if (name ~ /_min$/) { sub(/_min$/, "", name); ns[name] = $4; order[++n] = name }
    else if (name ~ /_median$/) { sub(/_median$/, "", name); median[name] = $4 }
  }
  END {
    printf "%-40s %10s %10s\n", "benchmark", "fastest", "median"
    for (i = 1; i <= n; ++i) printf "%-40s %7.1f ns %7.1f ns\n", order[i], ns[order[i]], median[order[i]]
    # 2 is the two calls of mexFunction with the arguments a host passes; the same
    # through HostSession adds the per-call error exit of our host.
    call = ns["DerivativeAndOutputDirectMexFunction"]
    hosted = ns["DerivativeAndOutputCall"]
    if (ns["DriveFormula"] > 0) printf "%-40s %10.2f\n", "ratio call / formula (2/1)", call / ns["DriveFormula"]
    if (ns["DerivativeAndOutputFloor"] > 0) {
      printf "%-40s %10.2f\n", "ratio call / floor (2/3)", call / ns["DerivativeAndOutputFloor"]
      printf "%-40s %10.2f\n", "ratio via HostSession / floor", hosted / ns["DerivativeAndOutputFloor"]
    }
  }'
