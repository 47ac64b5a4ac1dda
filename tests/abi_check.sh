#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library's ABI on ELF: exactly the public names exported,
# each with its symbol version (VEK_1.0, or VEK_1.1 for the log-tails); nothing needed at run time beyond libc
# and libm; writable data only where the dynamic linker needs it (read-only
# after relocation: RELRO), the dispatch pointers of src/ugaussian.cpp (one per entry point),
# and the few bytes that the toolchain's start files add (__dso_handle and
# the transactional-memory and destructor bookkeeping of crtbegin).
# Instrumented builds (sanitizers, coverage, profiling) bring their runtimes'
# data and libraries, so only the exports are checked there.
# On Windows (a PE DLL) only the export table is checked: the public names.
#   abi_check.sh path/to/libvek.so|libvek.dll [nm] [readelf] [objdump]
set -euo pipefail
lib=$1
nm=${2:-nm}
readelf=${3:-readelf}
objdump=${4:-objdump}
fail=0

if [ "$(head -c 2 "$lib")" = "MZ" ]; then
  exported=$("$objdump" -p "$lib" | sed -n '/Ordinal\/Name Pointer/,/^$/p' |
    awk '/^\t\[/ {print $3}' | sort | tr '\n' ' ')
  want="vek_cdf_lognormal_P vek_cdf_lognormal_Q vek_cdf_lognormal_logP vek_cdf_lognormal_logQ vek_cdf_ugaussian_P vek_cdf_ugaussian_Q vek_cdf_ugaussian_logP vek_cdf_ugaussian_logQ "
  [ "$exported" = "$want" ] && { echo "DLL exports ok: $exported"; exit 0; }
  echo "DLL exports: $exported"
  echo "expected:    $want"
  exit 1
fi

want="vek_cdf_lognormal_P@@VEK_1.0 vek_cdf_lognormal_Q@@VEK_1.0 vek_cdf_lognormal_logP@@VEK_1.1 vek_cdf_lognormal_logQ@@VEK_1.1 vek_cdf_ugaussian_P@@VEK_1.0 vek_cdf_ugaussian_Q@@VEK_1.0 vek_cdf_ugaussian_logP@@VEK_1.1 vek_cdf_ugaussian_logQ@@VEK_1.1 "
# The version definition itself is listed as an absolute symbol.
exported=$("$nm" -D --defined-only "$lib" | awk '!($2 == "A" && $3 ~ /^VEK_1\.[01](@@VEK_1\.[01])?$/) {print $3}' |
  sort | tr '\n' ' ')
if [ "$exported" != "$want" ]; then
  echo "exported symbols: $exported"
  echo "expected:         $want"
  fail=1
fi

symbols=$("$nm" -a "$lib" 2>/dev/null || true)
if grep -Eq ' (__asan_|__tsan_|__ubsan_|__gcov|__llvm_gcov|__llvm_profile|__sanitizer_)' <<<"$symbols"; then
  [ "$fail" -eq 0 ] && echo "ABI ok (instrumented build: exports only): $exported"
  exit "$fail"
fi

needed=$("$readelf" -d "$lib" | awk '/NEEDED/ {gsub(/[\[\]]/, "", $5); print $5}' | sort | tr '\n' ' ')
for n in $needed; do
  case "$n" in
    libc.so.6 | libm.so.6 | libc.so | libc.musl-*) ;;
    *) echo "unexpected run-time dependency: $n"; fail=1 ;;
  esac
done

writable=$("$readelf" -S -W "$lib" | awk '$0 ~ /\]/ && $0 ~ / WA/ {sub(/.*\] */, ""); print $1}' |
  sort | tr '\n' ' ')
for s in $writable; do
  case "$s" in
    .dynamic | .got | .got.plt | .init_array | .fini_array | .data.rel.ro) ;;  # RELRO
    .data | .bss | .tm_clone_table) ;;  # their symbols are checked below
    *) echo "writable section: $s"; fail=1 ;;
  esac
done
relro=$("$readelf" -l -W "$lib" | grep -c GNU_RELRO || true)
[ "$relro" -ge 1 ] || { echo "no RELRO segment"; fail=1; }

# Data objects in writable sections, by name (needs the symbol table).
if "$nm" "$lib" >/dev/null 2>&1 && [ -n "$("$nm" "$lib" 2>/dev/null)" ]; then
  data=$("$nm" "$lib" | awk '$2 ~ /^[dDbB]$/ {print $3}' | sort | tr '\n' ' ')
  for d in $data; do
    case "$d" in
      _DYNAMIC | _GLOBAL_OFFSET_TABLE_ | __dso_handle | __TMC_END__ | completed.* | \
        __frame_dummy_init_array_entry | __do_global_dtors_aux_fini_array_entry) ;;
      *g_dispatch_*) ;;  # the dispatch pointers of src/ugaussian.cpp
      *kKernels*) ;;     # the kernel list: pointers in .data.rel.ro, read-only after relocation
      *) echo "writable data: $d"; fail=1 ;;
    esac
  done
else
  data="(stripped: not checked)"
fi

[ "$fail" -eq 0 ] && echo "ABI ok: $exported| needs: $needed| writable: $writable| data: $data"
exit "$fail"
