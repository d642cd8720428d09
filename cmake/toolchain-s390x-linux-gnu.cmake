# Cross-compiling for IBM Z (s390x), with Debian's g++-s390x-linux-gnu. It is
# big-endian: it stands in for every machine that does not store numbers
# least significant byte first, as the record does.
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x-linux-gnu.cmake
#
# CTest runs the tests under qemu-s390x (scripts/ci-cross.sh).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VOSKEL_CROSS_TRIPLET s390x-linux-gnu)
# The Debian architecture its package is made for.
set(VOSKEL_DEBIAN_ARCHITECTURE s390x)
set(VOSKEL_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
