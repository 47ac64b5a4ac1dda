#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Platform and toolchain matrix: each entry configures its own build tree,
# builds everything and runs the whole ctest suite except the long MPFR
# sweeps (label accuracy; the committed reference table still runs
# everywhere). Cross targets run their tests through
# CMAKE_CROSSCOMPILING_EMULATOR (qemu-user, wine, or the 32-bit loader), and
# get GoogleTest built from Debian's source with their own compiler.
#   matrix.sh [JOBS] [ENTRY...]     (no ENTRY: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
shift || true
root=build-matrix
mkdir -p "$root"
export CTEST_OUTPUT_ON_FAILURE=1 WINEDEBUG=-all
summary=()

# gtest_for NAME TOOLCHAIN: GoogleTest for a cross target, built once.
gtest_for() {
  local dir=$root/gtest-$1
  if [ ! -f "$dir/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$dir-build" -DCMAKE_TOOLCHAIN_FILE="$PWD/$2" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
      -DCMAKE_INSTALL_PREFIX="$PWD/$dir" >/dev/null
    cmake --build "$dir-build" -j"$jobs" >/dev/null
    cmake --install "$dir-build" >/dev/null
  fi
  echo "-DGTest_DIR=$PWD/$dir/lib/cmake/GTest"
}

# build_and_test NAME [cmake options...]
build_and_test() {
  local dir=$root/$1
  shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -DVEK_BUILD_BENCHMARKS=OFF "$@" | grep -E '^-- vek' || true
  cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; return 1; }
  ctest --test-dir "$dir" -j"$jobs" -LE accuracy
}

cross() {  # NAME TOOLCHAIN [cmake options...]
  local name=$1 tc=$2
  shift 2
  build_and_test "$name" -DCMAKE_TOOLCHAIN_FILE="$PWD/$tc" -DCMAKE_BUILD_TYPE=Release \
    "$(gtest_for "${tc##*/}" "$tc")" "$@"
}

flags() {  # NAME C_COMPILER CXX_COMPILER BUILD_TYPE FLAGS [cmake options...]
  local name=$1 cc=$2 cxx=$3 type=$4 f=$5
  shift 5
  build_and_test "$name" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE="$type" -DCMAKE_C_FLAGS="$f" -DCMAKE_CXX_FLAGS="$f" "$@" || return 1
  # The tests link libvek.a; the example is a C program that loads libvek.so
  # (libvek.a where only the static library is built).
  if [ -x "$root/$name/lognormal_example" ]; then
    "$root/$name/lognormal_example" >/dev/null || return 1
    echo "lognormal_example (a C program linked to vek::vek) ran"
  fi
}

# fma_in NAME OBJDUMP PATTERN: the library of entry NAME uses FMA instructions.
fma_in() {
  local n
  n=$("$2" -d "$root/$1/libvek.so" | grep -cE "$3" || true)
  echo "FMA instructions in the $1 library: $n"
  [ "$n" -gt 0 ]
}

# clang_fma NAME TRIPLE OBJDUMP PATTERN: the library alone, cross-compiled by
# clang against the g++ cross toolchain's libraries, uses FMA instructions too
# (clang announces FMA on fewer architectures than g++).
clang_fma() {
  local name=$1 triple=$2 dir=$root/$1
  rm -rf "$dir"
  cmake -S . -B "$dir" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER_TARGET="$triple" \
    -DCMAKE_CXX_COMPILER_TARGET="$triple" -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF \
    -DVEK_BUILD_EXAMPLES=OFF -DVEK_BUILD_ACCURACY=OFF -DVEK_BUILD_STATIC=OFF | grep -E '^-- vek' || true
  cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; return 1; }
  fma_in "$name" "$3" "$4"
}

aarch64_fma='\bf(n?)m(add|sub)\b'
riscv_fma='\bf(n?)m(add|sub)\.d\b'
ppc_fma='\b(f(n?)m(add|sub)|xs(n?)m(add|sub)[am]dp)\b'
s390x_fma='\b(m[as]dbr?|wf(n?)m[as]db)\b'

# fast_math_link NAME C_COMPILER CXX_COMPILER: -ffast-math on the shared
# library's link line keeps crtfastmath.o (flush-to-zero set at load time)
# out: a C program that loads the library keeps its subnormal results. With
# -Ofast there, which nothing on the link line cancels, configure refuses.
fast_math_link() {
  local dir=$root/$1
  rm -rf "$dir" "$dir-Ofast"
  cmake -S . -B "$dir" -DCMAKE_C_COMPILER="$2" -DCMAKE_CXX_COMPILER="$3" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_SHARED_LINKER_FLAGS=-ffast-math -DVEK_BUILD_ACCURACY=OFF \
    -DVEK_INSTALL=OFF >"$dir.configure.log" 2>&1 || { tail -n 20 "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" --target subnormal_results_test >"$dir.build.log" 2>&1 ||
    { tail -n 40 "$dir.build.log"; return 1; }
  ctest --test-dir "$dir" -R '^(subnormal_results|abi_check)$' || return 1
  if cmake -S . -B "$dir-Ofast" -DCMAKE_C_COMPILER="$2" -DCMAKE_CXX_COMPILER="$3" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_SHARED_LINKER_FLAGS=-Ofast -DVEK_BUILD_TESTS=OFF \
    -DVEK_BUILD_ACCURACY=OFF >"$dir-Ofast.log" 2>&1; then
    echo "-Ofast in CMAKE_SHARED_LINKER_FLAGS was not refused"
    return 1
  fi
  grep -q "would link crtfastmath.o" "$dir-Ofast.log" || { tail -n 20 "$dir-Ofast.log"; return 1; }
  echo "-Ofast in CMAKE_SHARED_LINKER_FLAGS refused at configure"
}

asan="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
entry() {
  case "$1" in
    # Cross architectures: FMA in the baseline, one kernel; big-endian s390x
    # (with g++, and the library alone with clang).
    aarch64)
      cross aarch64 cmake/toolchains/aarch64-linux-gnu.cmake || return 1
      fma_in aarch64 aarch64-linux-gnu-objdump "$aarch64_fma"
      ;;
    s390x)
      cross s390x cmake/toolchains/s390x-linux-gnu.cmake || return 1
      fma_in s390x s390x-linux-gnu-objdump "$s390x_fma" || return 1
      clang_fma s390x-clang s390x-linux-gnu s390x-linux-gnu-objdump "$s390x_fma"
      ;;
    # riscv64 (RV64GC) and little-endian POWER (ELFv2): FMA in the baseline,
    # with g++ (whole suite) and with clang (the library's instructions).
    riscv64)
      cross riscv64 cmake/toolchains/riscv64-linux-gnu.cmake || return 1
      fma_in riscv64 riscv64-linux-gnu-objdump "$riscv_fma" || return 1
      clang_fma riscv64-clang riscv64-linux-gnu riscv64-linux-gnu-objdump "$riscv_fma"
      ;;
    ppc64le)
      cross ppc64le cmake/toolchains/powerpc64le-linux-gnu.cmake || return 1
      fma_in ppc64le powerpc64le-linux-gnu-objdump "$ppc_fma" || return 1
      clang_fma ppc64le-clang powerpc64le-linux-gnu powerpc64le-linux-gnu-objdump "$ppc_fma"
      ;;
    # 32-bit x86: the compiler's x87 default (the build adds SSE2 math), and SSE2 asked for.
    i686-x87) cross i686-x87 cmake/toolchains/i686-linux-gnu.cmake ;;
    i686-sse2)
      cross i686-sse2 cmake/toolchains/i686-linux-gnu.cmake \
        -DCMAKE_C_FLAGS="-msse2 -mfpmath=sse" -DCMAKE_CXX_FLAGS="-msse2 -mfpmath=sse"
      ;;
    # Windows: static library and DLL (exports checked), tests under wine,
    # and the C example against the DLL.
    mingw)
      cross mingw cmake/toolchains/x86_64-w64-mingw32.cmake || return 1
      WINEPATH="$PWD/$root/mingw" wine "$root/mingw/lognormal_example.exe" >/dev/null
      ;;
    # musl: the consumer tests link a static and a dynamic C program with musl-gcc.
    musl) CC=musl-gcc build_and_test musl -DCMAKE_BUILD_TYPE=Release ;;
    # Instrumented builds with plain flags and no project option.
    asan-O0-clang) flags asan-O0-clang clang clang++ Debug "$asan" ;;
    asan-O2-gcc) flags asan-O2-gcc gcc g++ Release "$asan" ;;
    tsan-O0-clang) flags tsan-O0-clang clang clang++ Debug -fsanitize=thread ;;
    tsan-O0-gcc) flags tsan-O0-gcc gcc g++ Debug -fsanitize=thread ;;
    coverage-O0-gcc) flags coverage-O0-gcc gcc g++ Debug --coverage ;;
    coverage-O2-clang) flags coverage-O2-clang clang clang++ Release --coverage ;;
    profile-O2-gcc) flags profile-O2-gcc gcc g++ Release -fprofile-generate ;;
    profile-O0-gcc) flags profile-O0-gcc gcc g++ Debug -fprofile-generate ;;
    # Link-time optimisation.
    lto-gcc) flags lto-gcc gcc g++ Release "" -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON ;;
    lto-clang) flags lto-clang clang clang++ Release -flto ;;
    thinlto-clang)
      flags thinlto-clang clang clang++ Release "" -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
      ;;
    # Fast-math options on the shared library's link line.
    fast-math-link-gcc) fast_math_link fast-math-link-gcc gcc g++ ;;
    fast-math-link-clang) fast_math_link fast-math-link-clang clang clang++ ;;
    # Fully static programs (static-pie) with libvek.a; MPFR ships no static library.
    static-pie-gcc)
      flags static-pie-gcc gcc g++ Release "" -DCMAKE_EXE_LINKER_FLAGS=-static-pie \
        -DVEK_BUILD_SHARED=OFF -DVEK_BUILD_ACCURACY=OFF
      ;;
    *) echo "unknown entry $1"; return 2 ;;
  esac
}

all=(aarch64 s390x riscv64 ppc64le i686-x87 i686-sse2 mingw musl asan-O0-clang asan-O2-gcc tsan-O0-clang
     tsan-O0-gcc coverage-O0-gcc coverage-O2-clang profile-O0-gcc profile-O2-gcc lto-gcc lto-clang
     thinlto-clang static-pie-gcc fast-math-link-gcc fast-math-link-clang)
[ "$#" -gt 0 ] && all=("$@")
# An entry runs as an if-condition, where set -e does not apply: each step
# of an entry returns its own failure.
status=0
for e in "${all[@]}"; do
  echo "== matrix: $e"
  start=$(date +%s)
  if entry "$e"; then r=passed; else r=FAILED; status=1; fi
  summary+=("$(printf '%-18s %-6s %4ss' "$e" "$r" $(($(date +%s) - start)))")
done
echo "== matrix summary"
printf '%s\n' "${summary[@]}"
exit "$status"
