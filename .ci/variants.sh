#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Build variants beyond the README's test command, each in its own build tree:
#   formatting check, the MPFR sweeps at depth (the default test run keeps
#   them brief), ASan+UBSan and TSan builds of the whole suite (clang),
#   an x86-64-v3 (FMA) build, the fuzzer for a bounded time, and the
#   benchmarks, built and run once briefly so that they cannot rot.
#   variants.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
export CTEST_OUTPUT_ON_FAILURE=1

echo "== generated tables match their generator"
# Every row against its committed Sollya certificate, a fixed sample
# certified anew; the fast path's rounding errors proven by Gappa on a fixed
# sample of rows (tools/prove_fast_path.py --rows all --modes all for every
# row and mode); the accurate and last phases' tables and bounds in interval
# arithmetic.
/usr/bin/python3 tools/gen_ugaussian_tables.py --certify sample --prove sample 2>/dev/null |
  diff -q - src/ugaussian_tables.hpp
/usr/bin/python3 tools/gen_ugaussian_accurate_table.py 2>/dev/null | diff -q - src/ugaussian_accurate_table.hpp
/usr/bin/python3 tools/gen_ugaussian_accurate_table.py --last 2>/dev/null |
  diff -q - src/ugaussian_last_table.hpp
VEK_GEN_JOBS=$jobs /usr/bin/python3 tools/gen_ugaussian_log_tables.py --certify sample 2>/dev/null |
  diff -q - src/ugaussian_log_tables.hpp
/usr/bin/python3 tools/gen_ugaussian_log_tables.py --last 2>/dev/null |
  diff -q - src/ugaussian_log_last_table.hpp
# The quantile: its Sollya sample, and Gappa's proofs of the rounding errors
# on a fixed sample of rows and of the series' binades, both kernels
# (tools/prove_fast_path.py --quantile --rows all for every row).
VEK_GEN_JOBS=$jobs /usr/bin/python3 tools/gen_ugaussian_inv_tables.py --certify sample --prove sample \
  2>/dev/null | diff -q - src/ugaussian_inv_tables.hpp

echo "== clang-format"
git ls-files '*.c' '*.cpp' '*.h' '*.hpp' | xargs clang-format --dry-run -Werror

echo "== MPFR sweeps of the tails, every kernel, 100000 random points per range and tail"
cmake -S . -B build-sweep -DCMAKE_BUILD_TYPE=Release -DVEK_ACCURACY_SWEEP_POINTS=100000 \
  -DVEK_INSTALL=OFF >/dev/null
cmake --build build-sweep -j"$jobs" --target accuracy log_accuracy
ctest --test-dir build-sweep -j"$jobs" -L accuracy -R '^accuracy_sweep_'
echo "== MPFR sweeps of the log-tails, both kernels, every structured point"
for k in portable fma; do
  s=0
  ./build-sweep/log_accuracy --points 20000 --seed 1 --impl "$k" --check >/dev/null || s=$?
  [ "$s" -eq 0 ] || [ "$s" -eq 77 ] || { echo "log_accuracy --impl $k failed"; exit 1; }
done

sanitized() {  # name, sanitizer flags
  local dir=build-$1 flags=$2
  echo "== $1: $flags"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVEK_INSTALL=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs"
}
sanitized asan "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
sanitized tsan "-fsanitize=thread"

echo "== x86-64-v3 (FMA in every path)"
cmake -S . -B build-v3 -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-march=x86-64-v3 \
  -DCMAKE_CXX_FLAGS=-march=x86-64-v3
cmake --build build-v3 -j"$jobs"
if grep -qw fma /proc/cpuinfo; then
  ctest --test-dir build-v3 -j"$jobs"
else
  echo "this CPU has no FMA: the x86-64-v3 build is built but not run"
fi

echo "== fuzzer, 60 s"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVEK_BUILD_FUZZERS=ON -DVEK_BUILD_ACCURACY=OFF \
  -DVEK_INSTALL=OFF
cmake --build build-fuzz -j"$jobs" --target lognormal_fuzz
mkdir -p build-fuzz/corpus
./build-fuzz/tests/lognormal_fuzz -max_total_time=60 -max_len=96 -print_final_stats=1 \
  build-fuzz/corpus tests/fuzz/corpus

echo "== benchmarks, one brief run"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_BENCHMARKS=ON \
  -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_ACCURACY=OFF
cmake --build build-bench -j"$jobs" --target tails_bench
./build-bench/bench/tails_bench --benchmark_min_time=0.01 --benchmark_filter='threads:1|tail_heavy'

echo "== all variants passed"
