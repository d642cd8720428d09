# Cross-compiling for 64-bit ARM (arm64: Raspberry Pi OS 64-bit, most ARM
# servers), with Debian's g++-aarch64-linux-gnu:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#
# CTest runs the tests under qemu-aarch64 (scripts/ci-cross.sh).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VOSKEL_CROSS_TRIPLET aarch64-linux-gnu)
# The Debian architecture its package is made for.
set(VOSKEL_DEBIAN_ARCHITECTURE arm64)
set(VOSKEL_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
