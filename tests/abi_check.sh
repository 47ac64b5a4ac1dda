#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library's ABI on ELF: exactly the names of the exports list
# (cmake/vek_exports.txt, "<name> <version node>" per line) exported, each
# with its symbol version as the default version, no other version defined,
# and each version inheriting the one before it; nothing needed at run time
# beyond libc and libm; writable data only where the dynamic linker needs it
# (read-only after relocation: RELRO), the dispatch pointers of
# src/ugaussian.cpp (one per entry point) and the kernel list, and the few
# bytes that the toolchain's start files add (__dso_handle and the
# transactional-memory and destructor bookkeeping of crtbegin). On 64-bit
# POWER the PLT is a writable section too, checked to lie inside RELRO, and
# .TOC. marks the base of the TOC (.got), not data of its own.
# Instrumented builds (sanitizers, coverage, profiling) bring their runtimes'
# data and libraries, so only the exports are checked there.
# On Windows (a PE DLL) only the export table is checked: the listed names.
#   abi_check.sh path/to/vek_exports.txt path/to/libvek.so|libvek.dll [nm] [readelf] [objdump]
set -euo pipefail
exports=$1
lib=$2
nm=${3:-nm}
readelf=${4:-readelf}
objdump=${5:-objdump}
fail=0

# "name node" per exported function, comments and blank lines dropped.
listed=$(sed -e 's/#.*//' "$exports" | awk 'NF == 2 {print $1, $2} NF != 0 && NF != 2 {exit 1}') || {
  echo "$exports: a line is not \"<name> <version node>\""
  exit 1
}
[ -n "$listed" ] || { echo "$exports lists no function"; exit 1; }

if [ "$(head -c 2 "$lib")" = "MZ" ]; then
  exported=$("$objdump" -p "$lib" | sed -n '/Ordinal\/Name Pointer/,/^$/p' |
    awk '/^\t\[/ {print $3}' | sort | tr '\n' ' ')
  want=$(awk '{print $1}' <<<"$listed" | sort | tr '\n' ' ')
  [ "$exported" = "$want" ] && { echo "DLL exports ok: $exported"; exit 0; }
  echo "DLL exports: $exported"
  echo "expected:    $want"
  exit 1
fi

want=$(awk '{print $1 "@@" $2}' <<<"$listed" | sort | tr '\n' ' ')
nodes=$(awk '{print $2}' <<<"$listed" | sort -u | tr '\n' ' ')
# Each version definition is itself listed as an absolute symbol.
dynamic=$("$nm" -D --defined-only "$lib")
exported=$(awk '$2 != "A" {print $3}' <<<"$dynamic" | sort | tr '\n' ' ')
defined=$(awk '$2 == "A" {sub(/@.*/, "", $3); print $3}' <<<"$dynamic" | sort -u | tr '\n' ' ')
if [ "$exported" != "$want" ]; then
  echo "exported symbols: $exported"
  echo "expected:         $want"
  fail=1
fi
if [ "$defined" != "$nodes" ]; then
  echo "version nodes: $defined"
  echo "expected:      $nodes"
  fail=1
fi
# Each later node inherits the one before it (VEK_1.1 { ... } VEK_1.0;).
inherits=$("$readelf" -V -W "$lib" | awk '/Name: / {n = $NF} /Parent 1: / {print n "<" $NF}' |
  sort | tr '\n' ' ')
want_inherits=$(tr ' ' '\n' <<<"$nodes" | sed '/^$/d' | sort -V |
  awk 'NR > 1 {print $0 "<" prev} {prev = $0}' | sort | tr '\n' ' ')
if [ "$inherits" != "$want_inherits" ]; then
  echo "version inheritance: $inherits"
  echo "expected:            $want_inherits"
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

machine=$("$readelf" -h "$lib" | sed -n 's/^ *Machine: *//p')
sections=$("$readelf" -S -W "$lib" | awk '$0 ~ /\]/ {sub(/.*\] */, ""); print}')
relro=$("$readelf" -l -W "$lib" | awk '$1 == "GNU_RELRO" {print $3, $6}')
[ -n "$relro" ] || { echo "no RELRO segment"; fail=1; }
# Whether section $1 lies inside the RELRO segment (read-only after relocation).
in_relro() {
  local addr size start len
  read -r addr size < <(awk -v s="$1" '$1 == s {print "0x" $3, "0x" $5}' <<<"$sections")
  read -r start len <<<"$relro"
  [ -n "$addr" ] && [ -n "$start" ] && ((addr >= start && addr + size <= start + len))
}
writable=$(awk '$0 ~ / WA/ {print $1}' <<<"$sections" | sort | tr '\n' ' ')
for s in $writable; do
  case "$s" in
    .dynamic | .got | .got.plt | .init_array | .fini_array | .data.rel.ro) ;;  # RELRO
    .data | .bss | .tm_clone_table) ;;  # their symbols are checked below
    .plt)
      # The 64-bit POWER ELFv2 ABI keeps its PLT (the resolved addresses) in a
      # writable section; with -z now it lies inside RELRO like .got.
      if [ "$machine" = PowerPC64 ] && in_relro .plt; then :; else
        echo "writable section: $s"
        fail=1
      fi
      ;;
    *) echo "writable section: $s"; fail=1 ;;
  esac
done

# Data objects in writable sections, by name (needs the symbol table).
if "$nm" "$lib" >/dev/null 2>&1 && [ -n "$("$nm" "$lib" 2>/dev/null)" ]; then
  data=$("$nm" "$lib" | awk '$2 ~ /^[dDbB]$/ {print $3}' | sort | tr '\n' ' ')
  for d in $data; do
    case "$d" in
      _DYNAMIC | _GLOBAL_OFFSET_TABLE_ | __dso_handle | __TMC_END__ | completed.* | \
        __frame_dummy_init_array_entry | __do_global_dtors_aux_fini_array_entry) ;;
      *g_dispatch_*) ;;  # the dispatch pointers of src/ugaussian.cpp
      *kKernels*) ;;     # the kernel list: pointers in .data.rel.ro, read-only after relocation
      .TOC.) [ "$machine" = PowerPC64 ] || { echo "writable data: $d"; fail=1; } ;;  # TOC base
      *) echo "writable data: $d"; fail=1 ;;
    esac
  done
else
  data="(stripped: not checked)"
fi

[ "$fail" -eq 0 ] && echo "ABI ok: $exported| needs: $needed| writable: $writable| data: $data"
exit "$fail"
