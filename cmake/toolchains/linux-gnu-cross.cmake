# SPDX-License-Identifier: MIT
# Shared part of the Debian cross toolchains: set VEK_CROSS_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR, then include this file. Compilers are the Debian
# g++-<triple> packages, the target's libraries live in /usr/<triple>, and
# test programs run under qemu-user with that directory as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VEK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VEK_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VEK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT VEK_QEMU)
  set(VEK_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_QEMU} -L /usr/${VEK_CROSS_TRIPLE})
