#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs one downstream consumer against vek.
#   run_consumer.sh KIND SOURCE_DIR BUILD_DIR WORK_DIR C_COMPILER CXX_COMPILER LIBDIR KINDS
# LIBDIR is the build's CMAKE_INSTALL_LIBDIR (lib/x86_64-linux-gnu under
# /usr on Debian); KINDS the library kinds built, a subset of "shared static".
# KIND: install | components | find_package | build_tree | add_subdirectory |
#       fetchcontent | pkgconfig_shared | pkgconfig_static | pkgconfig_moved |
#       pkgconfig_system | ctypes
set -euo pipefail
kind=$1 src=$2 build=$3 work=$4 cc=$5 cxx=$6 libdir_rel=$7 kinds=$8
here="$src/tests/consumers"
prefix="$work/prefix"
libdir="$prefix/$libdir_rel"
has() { [[ " $kinds " == *" $1 "* ]]; }
fail() { echo "consumer $kind: $*" >&2; exit 1; }

# configure_and_build BUILD_DIR SOURCE_DIR [cmake options...]
configure_and_build() {
  local dir=$1 source=$2
  shift 2
  rm -rf "$dir" && mkdir -p "$dir"
  cmake -S "$source" -B "$dir" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" >/dev/null
  cmake --build "$dir" -j2 >/dev/null
}
# links_shared_vek PROGRAM: whether it loads libvek.so.1 at run time
links_shared_vek() { readelf -d "$1" | grep -q 'NEEDED.*\[libvek\.so\.1\]'; }
# file_list DIR: the files under DIR, relative to it
file_list() { [ ! -d "$1" ] || (cd "$1" && find . -type f -o -type l | sort); }
# expect_kind PROGRAM shared|static
expect_kind() {
  if [ "$2" = shared ]; then links_shared_vek "$1" || fail "$1 does not load libvek.so.1"
  else ! links_shared_vek "$1" || fail "$1 loads libvek.so.1, expected libvek.a"; fi
}
default_kind=static
has shared && default_kind=shared

case "$kind" in
  install)
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    want=(include/vek/cdf.h share/doc/vek/LICENSE "$libdir_rel/cmake/vek/vekConfig.cmake"
          "$libdir_rel/pkgconfig/vek.pc")
    has shared && want+=("$libdir_rel/libvek.so.1" "$libdir_rel/libvek.so")
    has static && want+=("$libdir_rel/libvek.a")
    for f in "${want[@]}"; do [ -e "$prefix/$f" ] || fail "missing $f"; done
    ;;
  components)
    # Runtime: the versioned shared library and the licence, as a
    # distribution's libvek1; Development: the rest, as libvek-dev.
    for c in Runtime Development; do
      rm -rf "${work:?}/$c"
      cmake --install "$build" --prefix "$work/$c" --component "$c" >/dev/null
    done
    runtime=$(file_list "$work/Runtime" | tr '\n' ' ')
    runtime_want=""
    # The full version, as the build reads it from the public header.
    version=$(sed -n 's/^#define VEK_VERSION_[A-Z]* \([0-9]*\)$/\1/p' "$src/include/vek/cdf.h" |
      paste -sd.)
    has shared &&
      runtime_want="./$libdir_rel/libvek.so.1 ./$libdir_rel/libvek.so.$version ./share/doc/vek/LICENSE "
    [ "$runtime" = "$runtime_want" ] || fail "Runtime holds '$runtime', expected '$runtime_want'"
    both=$( (file_list "$work/Runtime"; file_list "$work/Development") | sort -u)
    [ "$both" = "$(file_list "$prefix")" ] || fail "Runtime + Development differ from a full install"
    if file_list "$work/Development" | grep -q 'libvek\.so\.1'; then
      fail "Development holds libvek.so.1"
    fi
    ;;
  find_package | build_tree)
    if [ "$kind" = find_package ]; then where=(-DCMAKE_PREFIX_PATH="$prefix")
    else where=(-Dvek_DIR="$build"); fi
    configure_and_build "$work/$kind" "$here/find_package" "${where[@]}" \
      "-DVEK_COMPONENTS=${kinds// /;}"
    export LD_LIBRARY_PATH="$libdir:$build"
    "$work/$kind/consumer" && expect_kind "$work/$kind/consumer" $default_kind
    for k in $kinds; do "$work/$kind/consumer_$k" && expect_kind "$work/$kind/consumer_$k" "$k"; done
    # Asking for a component that was not built fails; asking for static
    # alone makes vek::vek the static library.
    for k in shared static; do
      if has $k; then
        [ $k = static ] || continue
        configure_and_build "$work/$kind-$k" "$here/find_package" "${where[@]}" -DVEK_COMPONENTS=$k
        expect_kind "$work/$kind-$k/consumer" static
      elif cmake -S "$here/find_package" -B "$work/$kind-$k" "${where[@]}" \
           -DVEK_COMPONENTS=$k >/dev/null 2>&1; then
        fail "find_package(vek COMPONENTS $k) succeeded without libvek $k"
      fi
    done
    ;;
  add_subdirectory | fetchcontent)
    # No build type in the parent; default (static) vek for add_subdirectory,
    # BUILD_SHARED_LIBS=ON for FetchContent.
    shared=OFF expect=static
    if [ "$kind" = fetchcontent ]; then shared=ON expect=shared; fi
    p="$work/$kind"
    configure_and_build "$p/build" "$here/parent" -DVEK_SOURCE_DIR="$src" -DVEK_CONSUME="$kind" \
      -DBUILD_SHARED_LIBS=$shared -DCMAKE_INSTALL_PREFIX="$p/prefix" -DCMAKE_INSTALL_LIBDIR=lib
    cmake --install "$p/build" >/dev/null
    expect_kind "$p/prefix/bin/app" $expect
    LD_LIBRARY_PATH="$p/prefix/lib" "$p/prefix/bin/app" >/dev/null
    configure_and_build "$p/downstream" "$here/downstream" -DCMAKE_PREFIX_PATH="$p/prefix"
    LD_LIBRARY_PATH="$p/prefix/lib" "$p/downstream/downstream" >/dev/null
    ;;
  pkgconfig_shared)
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    # shellcheck disable=SC2046
    "$cc" -std=c99 "$here/consumer.c" -o "$work/pc_shared" $(pkg-config --cflags --libs vek) -lm
    expect_kind "$work/pc_shared" shared
    LD_LIBRARY_PATH="$libdir" "$work/pc_shared"
    ;;
  pkgconfig_static)
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    # shellcheck disable=SC2046
    "$cc" -std=c99 -static "$here/consumer.c" -o "$work/pc_static" $(pkg-config --static --cflags --libs vek)
    "$work/pc_static"
    if ! has shared; then
      # A static-only install: the plain (non --static) flags must link too.
      # shellcheck disable=SC2046
      "$cc" -std=c99 "$here/consumer.c" -o "$work/pc_plain" $(pkg-config --cflags --libs vek)
      "$work/pc_plain"
    fi
    ;;
  pkgconfig_moved)
    # A tree installed to a private prefix still works after it moves: the
    # flags point into the copy, and a program builds and runs from it.
    moved="$work/moved"
    rm -rf "$moved" && cp -a "$prefix" "$moved"
    export PKG_CONFIG_PATH="$moved/$libdir_rel/pkgconfig"
    for pair in "includedir include" "libdir $libdir_rel"; do
      read -r var sub <<<"$pair"
      got=$(cd "$(pkg-config --variable="$var" vek)" && pwd -P)
      [ "$got" = "$(cd "$moved/$sub" && pwd -P)" ] || fail "$var is $got, not in the moved tree"
    done
    # shellcheck disable=SC2046
    "$cc" -std=c99 "$here/consumer.c" -o "$work/pc_moved" $(pkg-config --cflags --libs vek) -lm
    LD_LIBRARY_PATH="$moved/$libdir_rel" "$work/pc_moved"
    ;;
  pkgconfig_system)
    # vek configured for /usr, staged with DESTDIR as a distribution
    # package does: pkg-config prints no system -I or -L, and the staged
    # tree builds a program when the prefix variable is pointed at it.
    sysbuild="$work/system-build" stage="$work/stage"
    configure_and_build "$sysbuild" "$src" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_EXAMPLES=OFF -DVEK_BUILD_ACCURACY=OFF
    rm -rf "$stage"
    DESTDIR="$stage" cmake --install "$sysbuild" >/dev/null
    sysdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$sysbuild/CMakeCache.txt")
    export PKG_CONFIG_PATH="$stage/usr/$sysdir/pkgconfig"
    flags=$(pkg-config --cflags --libs vek | xargs)
    [ "$flags" = "-lvek" ] || fail "pkg-config under /usr gives '$flags', expected '-lvek'"
    # shellcheck disable=SC2046
    "$cc" -std=c99 "$here/consumer.c" -o "$work/pc_system" \
      $(pkg-config --define-variable=prefix="$stage/usr" --cflags --libs vek) -lm
    LD_LIBRARY_PATH="$stage/usr/$sysdir" "$work/pc_system"
    ;;
  ctypes)
    python3 "$here/ctypes_consumer.py" "$libdir/libvek.so.1"
    ;;
  *)
    echo "unknown consumer $kind" >&2
    exit 2
    ;;
esac
