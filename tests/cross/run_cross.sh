#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the normal tails with the Debian cross compilers (aarch64, s390x,
# i686) and checks them bit for bit against the committed tables under qemu:
# the same bits on every architecture, big-endian and 32-bit included.
#   tests/cross/run_cross.sh [WORKDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$(mktemp -d)}
mkdir -p "$work"
tables=("$root/tests/data/ugaussian_reference.txt" "$root/tests/data/ugaussian_hard_cases.txt")
srcs=("$root/tests/cross/table_check.cpp" "$root/src/ugaussian.cpp" "$root/src/ugaussian_accurate.cpp")
flags=(-O2 -std=c++17 -ffp-contract=off -fno-fast-math -static -I"$root/include" -I"$root/src")
status=0
for target in aarch64-linux-gnu:qemu-aarch64: s390x-linux-gnu:qemu-s390x: \
              i686-linux-gnu::-msse2\ -mfpmath=sse; do
  IFS=: read -r triple runner extra <<<"$target"
  if ! command -v "$triple-g++" >/dev/null; then
    echo "== $triple: no cross compiler, skipped"
    continue
  fi
  echo "== $triple"
  # shellcheck disable=SC2086
  "$triple-g++" "${flags[@]}" $extra "${srcs[@]}" -o "$work/table_check-$triple"
  $runner "$work/table_check-$triple" "${tables[@]}" || status=1
done
exit $status
