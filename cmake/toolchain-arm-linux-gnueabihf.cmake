# Cross-compiling for 32-bit ARMv7 with hardware floating point, against
# Debian's own armhf C library, with Debian's g++-arm-linux-gnueabihf:
#
#   cmake -S . -B build-armhf-v7 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabihf.cmake
#
# That library is built for ARMv7 with Thumb-2 and VFPv3, so this program
# does not run on a Raspberry Pi 1 or Zero (ARMv6): the armhf package is made
# by cmake/toolchain-arm-linux-gnueabi.cmake instead, and this build makes
# none. It stays for its tests: the scans' NEON ways on 32-bit ARM, asked of
# the processor at run time, are built only here.
#
# CTest runs the tests under qemu-arm (scripts/ci-cross.sh).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VOSKEL_CROSS_TRIPLET arm-linux-gnueabihf)
# The Debian architecture of its system; cpack refuses to package it
# (packaging/package-config.cmake).
set(VOSKEL_DEBIAN_ARCHITECTURE armhf)
set(VOSKEL_NO_PACKAGE "it needs ARMv7; the armhf package is made by cmake/toolchain-arm-linux-gnueabi.cmake")
set(VOSKEL_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
