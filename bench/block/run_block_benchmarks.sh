#!/usr/bin/env bash
# Runs the block benchmarks of a build and prints, per benchmark, the fastest
# and the median of the repetitions, and the ratios (of the fastest) of the
# calls of mexFunction to the bare formula and to the floor, on our platform
# and on the two lean hosts (the library host's names carry "Library").
#   bench/block/run_block_benchmarks.sh [BUILD_DIR] [CPU]
# BUILD_DIR defaults to build/release, CPU (the core to pin to) to 2.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
cpu="${2:-2}"
options=(--benchmark_repetitions=15 --benchmark_report_aggregates_only=true --benchmark_format=csv)

run() { taskset -c "$cpu" "$build/bench/block/$1" "${options[@]}" 2>/dev/null; }

{
  run block_formula_bench
  run block_mex_bench
  run block_lean_host_bench
  run block_lean_library_host_bench | sed 's/^"Lean/"LibraryLean/'
} | awk -F, '
  {
    name = $1; gsub(/"/, "", name)
    if (name ~ /_min$/) { sub(/_min$/, "", name); ns[name] = $4; order[++n] = name }
    else if (name ~ /_median$/) { sub(/_median$/, "", name); median[name] = $4 }
  }
  function ratio(label, a, b) { if (ns[b] > 0) printf "%-44s %6.2f\n", label, ns[a] / ns[b] }
  END {
    printf "%-40s %10s %10s\n", "benchmark", "fastest", "median"
    for (i = 1; i <= n; ++i) printf "%-40s %7.1f ns %7.1f ns\n", order[i], ns[order[i]], median[order[i]]
    # The two calls of mexFunction with the arguments a host passes; through
    # HostSession they also pay our host'"'"'s per-call error exit.
    ratio("platform: call / formula", "DerivativeAndOutputDirectMexFunction", "DriveFormula")
    ratio("platform: call / floor", "DerivativeAndOutputDirectMexFunction", "DerivativeAndOutputFloor")
    ratio("platform: via HostSession / floor", "DerivativeAndOutputCall", "DerivativeAndOutputFloor")
    # The floor of any MEX file is the one in a loaded module: from there a
    # call to the host costs what it costs the MEX file.
    ratio("lean host: call / floor in a loaded module", "LeanDerivativeAndOutputCall", "LeanFloorInLoadedModule")
    ratio("lean host: call / floor in the executable", "LeanDerivativeAndOutputCall", "LeanFloor")
    ratio("library host: call / floor in a loaded module", "LibraryLeanDerivativeAndOutputCall", "LibraryLeanFloorInLoadedModule")
    ratio("library host: call / floor in the executable", "LibraryLeanDerivativeAndOutputCall", "LibraryLeanFloor")
  }'
