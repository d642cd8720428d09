# The program for every 32-bit Raspberry Pi system (armhf: Raspberry Pi OS
# 32-bit, RetroPie), the Pi 1 and Zero among them, with Debian's
# g++-arm-linux-gnueabi:
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabi.cmake
#
# Raspberry Pi OS 32-bit runs on ARMv6 with VFPv2 (the Pi 1 and Zero), where
# Debian's own armhf C library and start files, built for ARMv7 with Thumb-2,
# die of an illegal instruction. Debian's armel parts are built for ARMv5TE,
# which every 32-bit ARM of a Pi runs; a program linked against them
# dynamically would need armel's C library, which an armhf system lacks, so
# this one is static and needs no library at all. Its package is made for
# armhf, the architecture of the systems it is for.
#
# A static C library cannot load the system's modules for the user database
# (NSS): the program reads users and groups from /etc/passwd and /etc/group
# alone (VOSKEL_USERS_FROM_FILES, src/platform/linux/user_database.h).
#
# CTest runs the tests under qemu-arm (scripts/ci-cross.sh), which needs no
# library beside a static program.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VOSKEL_CROSS_TRIPLET arm-linux-gnueabi)
set(VOSKEL_DEBIAN_ARCHITECTURE armhf)
set(VOSKEL_CROSS_QEMU qemu-arm)
# The tests run on the processor of the Pi 1 and Zero.
set(VOSKEL_CROSS_QEMU_CPU arm1176)
set(VOSKEL_STATIC_PROGRAM ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
