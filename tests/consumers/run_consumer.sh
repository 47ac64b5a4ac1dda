#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs one downstream consumer against vek.
#   run_consumer.sh KIND SOURCE_DIR BUILD_DIR WORK_DIR C_COMPILER
# KIND: install | find_package | add_subdirectory | pkgconfig_shared |
#       pkgconfig_static | ctypes
set -euo pipefail
kind=$1 src=$2 build=$3 work=$4 cc=$5
here="$src/tests/consumers"
prefix="$work/prefix"
libdir=$(ls -d "$prefix"/lib*/ 2>/dev/null | head -n 1 || true)

# configure_and_build BUILD_DIR SOURCE_DIR [cmake options...]
configure_and_build() {
  local dir=$1 source=$2
  shift 2
  rm -rf "$dir" && mkdir -p "$dir"
  cmake -S "$source" -B "$dir" -DCMAKE_C_COMPILER="$cc" "$@" >/dev/null
  cmake --build "$dir" >/dev/null
}
case "$kind" in
  install)
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    ls "$prefix"/lib*/libvek.so.1 "$prefix"/lib*/libvek.a "$prefix"/include/vek/cdf.h >/dev/null
    ;;
  find_package)
    configure_and_build "$work/fp" "$here/find_package" -DCMAKE_PREFIX_PATH="$prefix"
    "$work/fp/consumer_shared"
    "$work/fp/consumer_static"
    ;;
  add_subdirectory)
    configure_and_build "$work/as" "$here/add_subdirectory" -DVEK_SOURCE_DIR="$src"
    "$work/as/consumer"
    ;;
  pkgconfig_shared)
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    # shellcheck disable=SC2046
    "$cc" -std=c99 "$here/consumer.c" -o "$work/pc_shared" $(pkg-config --cflags --libs vek) -lm
    LD_LIBRARY_PATH="$libdir" "$work/pc_shared"
    ;;
  pkgconfig_static)
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    # shellcheck disable=SC2046
    "$cc" -std=c99 -static "$here/consumer.c" -o "$work/pc_static" $(pkg-config --static --cflags --libs vek)
    "$work/pc_static"
    ;;
  ctypes)
    python3 "$here/ctypes_consumer.py" "$libdir/libvek.so.1"
    ;;
  *)
    echo "unknown consumer $kind" >&2
    exit 2
    ;;
esac
