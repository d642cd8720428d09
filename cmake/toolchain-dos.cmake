# The DOS program, VOSKELUP.COM, built with Debian's own g++ for real mode on
# a 386 or later (-m16, from g++-12-multilib):
#
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-dos.cmake
#   cmake --build build-dos
#
# It links no library: the entry stub, the interrupt handlers and the few
# runtime functions the code needs are in src/platform/dos, and the linker
# script there lays out the .COM image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(VOSKEL_TARGET_DOS ON)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# The compiler checks must not link: there is no C library to link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Real-mode code for a 386; no exceptions, run-time types, guards, unwind
# tables or stack protector, all of which need a runtime the program has not.
set(VOSKEL_DOS_FLAGS "-m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pic -fno-gnu-unique -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${VOSKEL_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -Wl,--gc-sections")

# The smallest code (-Os above) whatever the build type: the whole program
# shares one 64 KiB segment, which -O2, -O3 or -O0 would overflow. The build
# types keep only what changes no code size: debugging information, which
# stays in the ELF file and never reaches the .COM image, and NDEBUG.
set(CMAKE_CXX_FLAGS_DEBUG "-g" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-g -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-DNDEBUG" CACHE STRING "")
