#!/usr/bin/env bash
# Fails, naming the culprit, when an FMU's binary would not load in every
# importer on every Linux it is meant for, or would not give the same bits
# everywhere: a dependency beyond the C library (a C++ runtime above all, or
# the math library, whose last bits differ between systems), a glibc symbol
# version newer than 2.17, an import beyond the few C-library functions
# listed below, or exports other than exactly the functions of its FMI
# version. With --sanitized the sanitizer runtimes and their hooks are
# allowed, since that build exists only to test the code.
set -euo pipefail

sanitized=0
if [[ "${1:-}" == "--sanitized" ]]; then sanitized=1; shift; fi
version="${1:?usage: check_fmu_binary.sh [--sanitized] 3|2 FILE}"
file="${2:?usage: check_fmu_binary.sh [--sanitized] 3|2 FILE}"
source "$(dirname "${BASH_SOURCE[0]}")/../cmake/host_binary_checks.sh"

require_file

fmi3_functions=(
  GetVersion SetDebugLogging InstantiateModelExchange InstantiateCoSimulation InstantiateScheduledExecution
  FreeInstance EnterInitializationMode ExitInitializationMode EnterEventMode Terminate Reset
  GetFloat32 GetFloat64 GetInt8 GetUInt8 GetInt16 GetUInt16 GetInt32 GetUInt32 GetInt64 GetUInt64
  GetBoolean GetString GetBinary GetClock
  SetFloat32 SetFloat64 SetInt8 SetUInt8 SetInt16 SetUInt16 SetInt32 SetUInt32 SetInt64 SetUInt64
  SetBoolean SetString SetBinary SetClock
  GetNumberOfVariableDependencies GetVariableDependencies
  GetFMUState SetFMUState FreeFMUState SerializedFMUStateSize SerializeFMUState DeserializeFMUState
  GetDirectionalDerivative GetAdjointDerivative EnterConfigurationMode ExitConfigurationMode
  GetIntervalDecimal GetIntervalFraction GetShiftDecimal GetShiftFraction
  SetIntervalDecimal SetIntervalFraction SetShiftDecimal SetShiftFraction
  EvaluateDiscreteStates UpdateDiscreteStates
  EnterContinuousTimeMode CompletedIntegratorStep SetTime SetContinuousStates GetContinuousStateDerivatives
  GetEventIndicators GetContinuousStates GetNominalsOfContinuousStates GetNumberOfEventIndicators
  GetNumberOfContinuousStates
  EnterStepMode GetOutputDerivatives DoStep ActivateModelPartition)
fmi2_functions=(
  GetTypesPlatform GetVersion SetDebugLogging Instantiate FreeInstance SetupExperiment
  EnterInitializationMode ExitInitializationMode Terminate Reset
  GetReal GetInteger GetBoolean GetString SetReal SetInteger SetBoolean SetString
  GetFMUstate SetFMUstate FreeFMUstate SerializedFMUstateSize SerializeFMUstate DeSerializeFMUstate
  GetDirectionalDerivative
  EnterEventMode NewDiscreteStates EnterContinuousTimeMode CompletedIntegratorStep SetTime
  SetContinuousStates GetDerivatives GetEventIndicators GetContinuousStates GetNominalsOfContinuousStates
  SetRealInputDerivatives GetRealOutputDerivatives DoStep CancelStep
  GetStatus GetRealStatus GetIntegerStatus GetBooleanStatus GetStringStatus)
case "$version" in
  3) expected="$(printf 'fmi3%s\n' "${fmi3_functions[@]}" | sort)" ;;
  2) expected="$(printf 'fmi2%s\n' "${fmi2_functions[@]}" | sort)" ;;
  *) echo "FAIL: FMI version $version: 3 or 2" >&2; exit 1 ;;
esac

check_needed_libraries
check_symbol_versions

exports="$(nm -D --defined-only "$file" | awk '{print $NF}' | sed 's/@.*//' | sort -u)"
if (( sanitized )); then exports="$(grep "^fmi" <<< "$exports" || true)"; fi
while read -r symbol; do
  [[ -n "$symbol" ]] && ! grep -qx "$symbol" <<< "$expected" && fail "exports $symbol"
done <<< "$exports"
while read -r symbol; do
  grep -qx "$symbol" <<< "$exports" || fail "does not export $symbol"
done <<< "$expected"

# Of the C library: memory, bounded formatting and the name comparisons.
c_library="$(c_library_pattern 'calloc|malloc|free|snprintf|vsnprintf|strcmp|strlen|memcmp')"
imports="$(imported_symbols)"
if (( ! sanitized )); then
  while read -r symbol; do
    [[ -z "$symbol" || "$symbol" =~ $c_library ]] || fail "imports $symbol, outside the C-library functions it may use"
  done <<< "$imports"
fi

if (( failures > 0 )); then exit 1; fi
echo "OK: $file depends on $(needed_libraries | paste -sd' '), needs glibc <= $glibc_floor, exports exactly the $(wc -l <<< "$expected") FMI $version.0 functions, imports $(paste -sd' ' <<< "$imports")"
