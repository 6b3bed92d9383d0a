#!/usr/bin/env bash
# Fails, naming the culprit, when a MEX file would not load in every platform
# release or would not give the same bits everywhere: a dependency beyond the
# C library (a C++ runtime above all, or the math library, whose last bits
# differ between platforms), a glibc symbol version newer than 2.17, an
# import beyond the documented array services and the few C-library
# functions listed below, or an export besides mexFunction. With --sanitized
# the sanitizer runtimes and their hooks are allowed, since that build exists
# only to test the code.
set -euo pipefail

sanitized=0
if [[ "${1:-}" == "--sanitized" ]]; then sanitized=1; shift; fi
file="${1:?usage: check_mex_file.sh [--sanitized] FILE}"
source "$(dirname "${BASH_SOURCE[0]}")/../cmake/host_binary_checks.sh"

require_file
check_needed_libraries
check_symbol_versions

exports="$(nm -D --defined-only "$file" | awk '{print $NF}' | sort -u)"
if [[ "$exports" != "mexFunction" ]]; then
  while read -r symbol; do
    [[ "$symbol" == "mexFunction" ]] || fail "exports $symbol"
  done <<< "$exports"
  grep -qx mexFunction <<< "$exports" || fail "does not export mexFunction"
fi

array_services='^(mxIsNumeric|mxIsDouble|mxIsLogical|mxIsComplex|mxIsSparse|mxIsEmpty|mxIsFinite|mxGetNumberOfDimensions_700|mxGetM|mxGetN|mxGetNumberOfElements|mxGetPr|mxGetScalar|mxCalloc|mxCreateDoubleMatrix_700|mexErrMsgTxt)$'
# Of the C library: bounded formatting and the name comparison.
c_library="$(c_library_pattern 'snprintf|strcmp|strlen')"
imports="$(imported_symbols)"
while read -r symbol; do
  if [[ "$symbol" == mx* || "$symbol" == mex* ]]; then
    [[ "$symbol" =~ $array_services ]] || fail "imports $symbol, outside the documented array services"
  elif (( ! sanitized )); then
    [[ "$symbol" =~ $c_library ]] || fail "imports $symbol, outside the C-library functions it may use"
  fi
done <<< "$imports"

if (( failures > 0 )); then exit 1; fi
echo "OK: $file depends on $(needed_libraries | paste -sd' '), needs glibc <= $glibc_floor, exports only mexFunction, imports $(paste -sd' ' <<< "$imports")"
