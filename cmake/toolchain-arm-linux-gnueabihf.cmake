# Cross-compiling for 32-bit ARM with hardware floating point (armhf:
# Raspberry Pi OS 32-bit), with Debian's g++-arm-linux-gnueabihf:
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabihf.cmake
#
# CTest runs the tests under qemu-arm (scripts/ci-cross.sh).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VOSKEL_CROSS_TRIPLET arm-linux-gnueabihf)
# The Debian architecture its package is made for.
set(VOSKEL_DEBIAN_ARCHITECTURE armhf)
set(VOSKEL_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
