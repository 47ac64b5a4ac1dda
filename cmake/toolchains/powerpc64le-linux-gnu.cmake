# SPDX-License-Identifier: MIT
# 64-bit little-endian POWER Linux with glibc (Debian
# g++-powerpc64le-linux-gnu, ELFv2 ABI, POWER8 baseline with FMA), tests
# under qemu-ppc64le.
set(VEK_CROSS_TRIPLE powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
