# What the checks of the MEX file and of the FMU binaries hold alike: both
# are loaded into someone else's process on any Linux they are meant for, so
# both may depend on the C library alone (a C++ runtime or the math library,
# whose last bits differ between systems, would break the load or the bits)
# at glibc symbol versions no newer than the floor. Sourced by those scripts
# after they set `file` and `sanitized`; each counts its failures in
# `failures` and ends with the sum.

glibc_floor="2.17"
failures=0

fail() { echo "FAIL: $file: $*" >&2; failures=$((failures + 1)); }

require_file() {
  [[ -f "$file" ]] || { echo "FAIL: $file: no such file" >&2; exit 1; }
}

# The libraries the file needs, one a line.
needed_libraries() {
  readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}

# The C library only; in a sanitized build also the sanitizer runtimes and
# what they bring.
check_needed_libraries() {
  local allowed='^libc\.so\.6$' lib
  if (( sanitized )); then
    allowed='^(libc\.so\.6|libm\.so\.6|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+|libstdc\+\+\.so\.6|libgcc_s\.so\.1)$'
  fi
  while read -r lib; do
    [[ -z "$lib" || "$lib" =~ $allowed ]] || fail "depends on $lib"
  done < <(needed_libraries)
}

version_newer() {  # is $1 newer than $2 (dotted versions)?
  [[ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n1)" == "$1" && "$1" != "$2" ]]
}

# No glibc symbol newer than the floor, and no compiler runtime's symbols
# outside a sanitized build.
check_symbol_versions() {
  local symbol symbol_version
  while read -r symbol symbol_version; do
    case "$symbol_version" in
      GLIBC_*)
        if version_newer "${symbol_version#GLIBC_}" "$glibc_floor"; then
          fail "requires $symbol@$symbol_version (newer than GLIBC_$glibc_floor)"
        fi ;;
      GLIBCXX_*|CXXABI_*|GCC_*)
        (( sanitized )) || fail "requires $symbol@$symbol_version of a compiler runtime" ;;
    esac
  done < <(objdump -T "$file" | awk '$0 ~ /\(?(GLIBC|GLIBCXX|CXXABI|GCC)_/ {
             for (i = 1; i <= NF; i++) if ($i ~ /^\(?(GLIBC|GLIBCXX|CXXABI|GCC)_/) { v = $i; gsub(/[()]/, "", v); print $NF, v } }')
}

# The symbols the file imports, without their versions, one a line.
imported_symbols() {
  nm -D --undefined-only "$file" | awk '{print $NF}' | sed 's/@.*//'
}

# What compilers emit for copies, fills and the stack protector, and the
# loader's weak hooks: allowed in every binary beside its own C functions.
c_library_pattern() {  # $1: the functions this binary calls, as "a|b|c"
  echo "^($1|memcpy|memmove|memset|__stack_chk_fail|__cxa_finalize|__gmon_start__|_ITM_registerTMCloneTable|_ITM_deregisterTMCloneTable)$"
}
