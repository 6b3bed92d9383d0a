# How a binary that another program loads is built: the MEX file and the
# FMUs. Their code runs without exceptions, RTTI or the C++ runtime, and with
# floating-point contraction off, so each file depends on nothing but the C
# library and gives the same bits under every compiler setting.

# Link-time optimisation with GCC: the drive formula is inlined into its
# callers across their files, which a sample otherwise pays for in calls.
# The objects stay fat, so the unit tests and benchmarks that link them
# directly need no LTO. The link keeps contraction off, whatever the
# per-function options say.
set(host_binary_lto $<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>)
set(host_binary_lto_link_options $<${host_binary_lto}:-flto=auto;-ffp-contract=off>)

# The compiler settings of code that goes into such a binary.
function(pelmaro_host_binary_code target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(MSVC)
    # /fp:precise neither contracts nor reassociates; /GR- and no /EH: no RTTI, no exceptions.
    target_compile_options(${target} PRIVATE /fp:precise /GR- /Zc:threadSafeInit-)
    # The static C runtime: no compiler runtime DLL has to be present or match.
    set_target_properties(${target} PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    target_compile_options(${target} PRIVATE
      -ffp-contract=off -fno-fast-math -fno-plt
      -fno-exceptions -fno-rtti -fno-threadsafe-statics
      $<${host_binary_lto}:-flto=auto;-ffat-lto-objects>)
  endif()
endfunction()

# The link of the loadable file itself: the C library alone, and on Linux
# only the symbols that the version script names are exported.
function(pelmaro_host_binary_link target exports_map)
  target_link_options(${target} PRIVATE ${host_binary_lto_link_options})
  set_target_properties(${target} PROPERTIES PREFIX "" LINKER_LANGUAGE C)
  if(MSVC)
    set_target_properties(${target} PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE
      -static-libgcc
      -Wl,--version-script=${exports_map}
      -Wl,--as-needed
      -Wl,--hash-style=both)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports_map})
  endif()
endfunction()
