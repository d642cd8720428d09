# What the Linux cross builds share; each toolchain-TRIPLET.cmake sets
# VOSKEL_CROSS_TRIPLET, VOSKEL_CROSS_QEMU and CMAKE_SYSTEM_PROCESSOR first,
# and may set VOSKEL_CROSS_QEMU_CPU (the processor qemu plays) and
# VOSKEL_STATIC_PROGRAM (a static program, run with no library beside it).
# Debian's cross compilers are named after the triplet and keep the target's
# headers and libraries in /usr/TRIPLET; qemu-user runs the built programs
# (the tests among them) with the target's loader and libraries from there,
# so no binfmt registration is needed.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${VOSKEL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VOSKEL_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VOSKEL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${VOSKEL_CROSS_QEMU})
if(VOSKEL_CROSS_QEMU_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${VOSKEL_CROSS_QEMU_CPU})
endif()
if(NOT VOSKEL_STATIC_PROGRAM)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${VOSKEL_CROSS_TRIPLET})
endif()
