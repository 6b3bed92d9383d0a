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
glibc_floor="2.17"
failures=0

fail() { echo "FAIL: $file: $*" >&2; failures=$((failures + 1)); }

[[ -f "$file" ]] || { echo "FAIL: $file: no such file" >&2; exit 1; }

allowed_needed='^libc\.so\.6$'
if (( sanitized )); then allowed_needed='^(libc\.so\.6|libm\.so\.6|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+|libstdc\+\+\.so\.6|libgcc_s\.so\.1)$'; fi
while read -r lib; do
  [[ "$lib" =~ $allowed_needed ]] || fail "depends on $lib"
done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

version_newer() {  # is $1 newer than $2 (dotted versions)?
  [[ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n1)" == "$1" && "$1" != "$2" ]]
}
while read -r symbol version; do
  case "$version" in
    GLIBC_*)
      v="${version#GLIBC_}"
      if version_newer "$v" "$glibc_floor"; then fail "requires $symbol@$version (newer than GLIBC_$glibc_floor)"; fi ;;
    GLIBCXX_*|CXXABI_*|GCC_*)
      (( sanitized )) || fail "requires $symbol@$version of a compiler runtime" ;;
  esac
done < <(objdump -T "$file" | awk '$0 ~ /\(?(GLIBC|GLIBCXX|CXXABI|GCC)_/ {
           for (i = 1; i <= NF; i++) if ($i ~ /^\(?(GLIBC|GLIBCXX|CXXABI|GCC)_/) { v = $i; gsub(/[()]/, "", v); print $NF, v } }')

exports="$(nm -D --defined-only "$file" | awk '{print $NF}' | sort -u)"
if [[ "$exports" != "mexFunction" ]]; then
  while read -r symbol; do
    [[ "$symbol" == "mexFunction" ]] || fail "exports $symbol"
  done <<< "$exports"
  grep -qx mexFunction <<< "$exports" || fail "does not export mexFunction"
fi

array_services='^(mxIsNumeric|mxIsDouble|mxIsLogical|mxIsComplex|mxIsSparse|mxIsEmpty|mxIsFinite|mxGetNumberOfDimensions_700|mxGetM|mxGetN|mxGetNumberOfElements|mxGetPr|mxGetScalar|mxCalloc|mxCreateDoubleMatrix_700|mexErrMsgTxt)$'
# The C library: bounded formatting and the name comparison, what compilers
# emit for copies and fills, and the loader's weak hooks.
c_library='^(snprintf|strcmp|strlen|memcpy|memmove|memset|__stack_chk_fail|__cxa_finalize|__gmon_start__|_ITM_registerTMCloneTable|_ITM_deregisterTMCloneTable)$'
imports="$(nm -D --undefined-only "$file" | awk '{print $NF}' | sed 's/@.*//')"
while read -r symbol; do
  if [[ "$symbol" == mx* || "$symbol" == mex* ]]; then
    [[ "$symbol" =~ $array_services ]] || fail "imports $symbol, outside the documented array services"
  elif (( ! sanitized )); then
    [[ "$symbol" =~ $c_library ]] || fail "imports $symbol, outside the C-library functions it may use"
  fi
done <<< "$imports"

if (( failures > 0 )); then exit 1; fi
echo "OK: $file depends on $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' '), needs glibc <= $glibc_floor, exports only mexFunction, imports $(paste -sd' ' <<< "$imports")"
