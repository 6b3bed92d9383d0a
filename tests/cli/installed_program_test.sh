#!/usr/bin/env bash
# The installed program finds its installed block, also once the whole
# installation has been moved elsewhere.
set -euo pipefail
build="$1"
params="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
mv "$scratch/prefix" "$scratch/moved"
program="$scratch/moved/bin/drive-voltage"

"$program" --version | grep -q "MEX file: $scratch/moved/.*/Pelmarostivkane.mexa64"
examples="$scratch/moved/share/pelmarostivkane/examples"
"$program" --version | grep -qF "Examples: $examples (to run the commands' examples: cp -r $examples .)"
"$program" help | grep -qF "Examples: $examples"
# A copy of the installed examples runs the help's own example.
mkdir "$scratch/try" && cp -r "$examples" "$scratch/try/"
example="$("$program" help run | sed -n 's/^Example: drive-voltage //p')"
test -n "$example"
(cd "$scratch/try" && eval "\"$program\" $example" > /dev/null)
test -s "$scratch/try/move.csv"
"$program" run --params "$params" --move 0 1 1 --step 0.5 -o "$scratch/out.csv"
test "$(head -n 1 "$scratch/out.csv")" = "t,z,z1,z2,z3,z4,z5,V"
test "$(wc -l < "$scratch/out.csv")" -eq 4
echo "installed program ran with its installed block"
