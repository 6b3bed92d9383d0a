#!/usr/bin/env bash
# Runs an example move through the command-line program under memcheck:
# fails on any invalid access, use of uninitialised memory or leak.
#   memcheck_cli.sh [PROGRAM [PARAMS_JSON]]
# Defaults: build/release/drive-voltage and examples/params.json of this tree.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
program="${1:-$root/build/release/drive-voltage}"
params="${2:-$root/examples/params.json}"
valgrind="${VALGRIND:-valgrind}"

[[ -x "$program" ]] || { echo "memcheck_cli: no program at $program" >&2; exit 1; }
[[ -f "$params" ]] || { echo "memcheck_cli: no parameter file at $params" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"$valgrind" --tool=memcheck --error-exitcode=1 --leak-check=full \
  --track-origins=yes --quiet \
  "$program" run --params "$params" --move 0 0.1 1 --step 1e-3 -o "$scratch/x.csv"

[[ -s "$scratch/x.csv" ]] || { echo "memcheck_cli: the run wrote no output" >&2; exit 1; }
echo "memcheck_cli: clean run of $(basename "$program")"
