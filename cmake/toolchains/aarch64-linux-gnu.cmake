# SPDX-License-Identifier: MIT
# aarch64 Linux with glibc (Debian g++-aarch64-linux-gnu), tests under qemu-aarch64.
set(VEK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
