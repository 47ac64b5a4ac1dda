# SPDX-License-Identifier: MIT
# s390x Linux with glibc (Debian g++-s390x-linux-gnu), tests under qemu-s390x.
set(VEK_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
