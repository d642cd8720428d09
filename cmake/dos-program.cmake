# The DOS program: VOSKELUP.COM from voskel_core (CMakeLists.txt) and the
# DOS program's start, and its package voskel-upgrade-VERSION-dos.zip (cpack).
# Included by CMakeLists.txt when the DOS toolchain is in use.
enable_language(ASM)

set(voskel_dos_script ${CMAKE_SOURCE_DIR}/src/platform/dos/voskelup.ld)
# The program's own sources besides the core; the DOS tests build them once
# more into a program that measures its stack (tests/dos/CMakeLists.txt).
set(VOSKEL_DOS_PROGRAM_SOURCES
  src/platform/dos/start.S
  src/platform/dos/process_start.cpp
  src/platform/dos/runtime.cpp
  src/main.cpp)
add_executable(voskelup ${VOSKEL_DOS_PROGRAM_SOURCES})
target_link_libraries(voskelup PRIVATE voskel_core)
target_compile_definitions(voskelup PRIVATE VOSKEL_VERSION="${PROJECT_VERSION}")
# The map shows what takes how much of the 64 KiB. The linker leaves out
# what nothing calls (--gc-sections) only when it writes an ELF file, never
# the plain image of a .COM; so it writes the ELF file, kept as VOSKELUP.ELF
# for a debugger, and objcopy makes the image from it.
# A .COM is one segment that is code, data and stack at once, and has no
# build id.
set(VOSKEL_DOS_ELF_OPTIONS -Wl,--oformat=elf32-i386 -Wl,--no-warn-rwx-segments -Wl,--build-id=none)
target_link_options(voskelup PRIVATE -T ${voskel_dos_script} ${VOSKEL_DOS_ELF_OPTIONS}
  -Wl,-Map=${CMAKE_BINARY_DIR}/VOSKELUP.MAP)
set_target_properties(voskelup PROPERTIES OUTPUT_NAME VOSKELUP SUFFIX .COM LINK_DEPENDS ${voskel_dos_script})
add_custom_command(TARGET voskelup POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:voskelup> ${CMAKE_BINARY_DIR}/VOSKELUP.ELF
  COMMAND ${CMAKE_OBJCOPY} -O binary ${CMAKE_BINARY_DIR}/VOSKELUP.ELF $<TARGET_FILE:voskelup>
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:voskelup> -DMAP=${CMAKE_BINARY_DIR}/VOSKELUP.MAP
    -P ${CMAKE_SOURCE_DIR}/cmake/dos-room.cmake
  VERBATIM)

# The developers' documents that state the program's figures.
set(VOSKEL_DOS_DOCUMENTS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/DESIGN.md)

if(VOSKEL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/dos)
endif()

# The package: `cpack -G ZIP` in the build tree makes
# voskel-upgrade-VERSION-dos.zip with VOSKELUP.COM and README.TXT, DOS's
# names and line ends, side by side. The figures in the README come from the
# program as linked: its file size, and the memory it takes from the start of
# its segment to the top of its stack.
set(voskel_dos_readme ${CMAKE_BINARY_DIR}/README.TXT)
add_custom_command(OUTPUT ${voskel_dos_readme}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:voskelup> -DMAP=${CMAKE_BINARY_DIR}/VOSKELUP.MAP
    -DIN=${CMAKE_SOURCE_DIR}/packaging/dos/README.TXT.in -DOUT=${voskel_dos_readme}
    -DPROJECT_VERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/dos-readme.cmake
  DEPENDS voskelup ${CMAKE_SOURCE_DIR}/packaging/dos/README.TXT.in ${CMAKE_SOURCE_DIR}/cmake/dos-readme.cmake
  VERBATIM)
add_custom_target(dos-readme ALL DEPENDS ${voskel_dos_readme})

install(PROGRAMS $<TARGET_FILE:voskelup> DESTINATION .)
install(FILES ${voskel_dos_readme} DESTINATION .)
include(${CMAKE_SOURCE_DIR}/cmake/zip-package.cmake)
voskel_zip_package(dos)
# DOS unpacks the two files where the user is, with no folder around them.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)

# The same figures in the developers' documents, written in from this build
# (the test dos.doc_figures says when they are stale).
add_custom_target(dos-doc-figures
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:voskelup> -DMAP=${CMAKE_BINARY_DIR}/VOSKELUP.MAP
    "-DDOCUMENTS=${VOSKEL_DOS_DOCUMENTS}" -DMODE=write -P ${CMAKE_SOURCE_DIR}/cmake/dos-doc-figures.cmake
  DEPENDS voskelup
  VERBATIM)
