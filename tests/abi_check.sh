#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library's ABI: exactly the four public names exported, nothing
# needed at run time beyond libc and libm, and no writable data (only the
# dynamic section and the GOT, which are read-only after relocation).
#   abi_check.sh path/to/libvek.so
set -euo pipefail
lib=$1
fail=0

exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
want="vek_cdf_lognormal_P vek_cdf_lognormal_Q vek_cdf_ugaussian_P vek_cdf_ugaussian_Q "
if [ "$exported" != "$want" ]; then
  echo "exported symbols: $exported"
  echo "expected:         $want"
  fail=1
fi

needed=$(readelf -d "$lib" | awk '/NEEDED/ {gsub(/[\[\]]/, "", $5); print $5}' | sort | tr '\n' ' ')
for n in $needed; do
  case "$n" in
    libc.so.6 | libm.so.6) ;;
    *) echo "unexpected run-time dependency: $n"; fail=1 ;;
  esac
done

writable=$(readelf -S -W "$lib" | awk '$0 ~ /\]/ && $0 ~ / WA/ {sub(/.*\] */, ""); print $1}' | sort | tr '\n' ' ')
for s in $writable; do
  case "$s" in
    .dynamic | .got) ;;
    *) echo "writable section: $s"; fail=1 ;;
  esac
done
relro=$(readelf -l -W "$lib" | grep -c GNU_RELRO || true)
[ "$relro" -ge 1 ] || { echo "no RELRO segment"; fail=1; }

[ "$fail" -eq 0 ] && echo "ABI ok: $exported| needs: $needed| writable (RELRO): $writable"
exit "$fail"
