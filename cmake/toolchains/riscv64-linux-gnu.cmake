# SPDX-License-Identifier: MIT
# riscv64 Linux with glibc (Debian g++-riscv64-linux-gnu, RV64GC: the D
# extension, so FMA in the baseline), tests under qemu-riscv64.
set(VEK_CROSS_TRIPLE riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
