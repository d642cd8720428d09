# The DOS program: VOSKELUP.COM from voskel_core (CMakeLists.txt) and the
# DOS program's start, and its package voskel-upgrade-VERSION-dos.zip (target dos-zip).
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
# The map shows what takes how much of the 64 KiB.
target_link_options(voskelup PRIVATE -T ${voskel_dos_script} -Wl,-Map=${CMAKE_BINARY_DIR}/VOSKELUP.MAP)
set_target_properties(voskelup PROPERTIES OUTPUT_NAME VOSKELUP SUFFIX .COM LINK_DEPENDS ${voskel_dos_script})
add_custom_command(TARGET voskelup POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:voskelup> -DMAP=${CMAKE_BINARY_DIR}/VOSKELUP.MAP
    -P ${CMAKE_SOURCE_DIR}/cmake/dos-room.cmake
  VERBATIM)

# The developers' documents that state the program's figures.
set(VOSKEL_DOS_DOCUMENTS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/DESIGN.md)

if(VOSKEL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/dos)
endif()

# The package: VOSKELUP.COM and README.TXT, with DOS's line ends and names,
# in voskel-upgrade-VERSION-dos.zip. The figures in the README come from the
# program as linked: its file size, and the memory it takes from the start of
# its segment to the top of its stack.
set(voskel_dos_stage ${CMAKE_BINARY_DIR}/dos-zip)
set(voskel_dos_zip ${CMAKE_BINARY_DIR}/voskel-upgrade-${PROJECT_VERSION}-dos.zip)
add_custom_command(OUTPUT ${voskel_dos_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${voskel_dos_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${voskel_dos_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:voskelup> ${voskel_dos_stage}/VOSKELUP.COM
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:voskelup> -DMAP=${CMAKE_BINARY_DIR}/VOSKELUP.MAP
    -DIN=${CMAKE_SOURCE_DIR}/packaging/dos/README.TXT.in -DOUT=${voskel_dos_stage}/README.TXT
    -DPROJECT_VERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/dos-readme.cmake
  COMMAND ${CMAKE_COMMAND} -E rm -f ${voskel_dos_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${voskel_dos_stage} ${CMAKE_COMMAND} -E tar cf ${voskel_dos_zip} --format=zip
    VOSKELUP.COM README.TXT
  DEPENDS voskelup ${CMAKE_SOURCE_DIR}/packaging/dos/README.TXT.in ${CMAKE_SOURCE_DIR}/cmake/dos-readme.cmake
  VERBATIM)
add_custom_target(dos-zip DEPENDS ${voskel_dos_zip})

# The same figures in the developers' documents, written in from this build
# (the test dos.doc_figures says when they are stale).
add_custom_target(dos-doc-figures
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:voskelup> -DMAP=${CMAKE_BINARY_DIR}/VOSKELUP.MAP
    "-DDOCUMENTS=${VOSKEL_DOS_DOCUMENTS}" -DMODE=write -P ${CMAKE_SOURCE_DIR}/cmake/dos-doc-figures.cmake
  DEPENDS voskelup
  VERBATIM)
