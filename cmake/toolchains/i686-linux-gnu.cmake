# SPDX-License-Identifier: MIT
# 32-bit x86 Linux with glibc (Debian g++-i686-linux-gnu, which installs
# beside the other cross compilers where gcc-multilib does not). The
# compiler's default is x87 arithmetic; the build compiles vek's own sources
# with SSE2 math (cmake/platform_settings.cmake).
#
# An x86-64 kernel runs 32-bit programs natively, so tests run through the
# target's own dynamic loader rather than qemu-i386, whose user mode hangs
# in glibc's thread creation (seen with Debian 12's qemu 7.2), and so the
# run-time FMA choice meets a real CPU.
set(VEK_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/${VEK_CROSS_TRIPLE}/lib/ld-linux.so.2 --library-path
                                  /usr/${VEK_CROSS_TRIPLE}/lib)
