# The DOS program's figures in the README and the design document, from the
# link: the memory it needs ("N KB of free memory", or "of free conventional
# memory", with "an environment of up to N bytes" where one is named) and the size of its file ("the program file is about N KB"). With MODE=write the documents are
# rewritten with the figures of this build (the target dos-doc-figures);
# otherwise a document whose figures differ fails (the test dos.doc_figures).
# Run with cmake -P; PROGRAM, MAP, DOCUMENTS (a list), MODE.
include(${CMAKE_CURRENT_LIST_DIR}/dos-figures.cmake)
set(stale "")
# Words may be broken over lines.
set(memory "( |\n)of( |\n)free( |\n)(conventional( |\n))?memory")
# The environment that the memory figure counts DOS's copy of.
set(environment "environment( |\n)of( |\n)up( |\n)to( |\n)[0-9]+( |\n)bytes")
foreach(document ${DOCUMENTS})
  file(READ ${document} text)
  set(figures "")
  string(REGEX MATCHALL "[0-9]+ KB${memory}" found "${text}")
  list(APPEND figures ${found})
  string(REGEX MATCHALL "the( |\n)program( |\n)file( |\n)is( |\n)about( |\n)[0-9]+ KB" found "${text}")
  list(APPEND figures ${found})
  string(REGEX MATCHALL "${environment}" found "${text}")
  if(found AND NOT figures)
    message(FATAL_ERROR "${document} states the environment but not the memory it goes with")
  endif()
  if(NOT figures)
    message(FATAL_ERROR "${document} states none of the DOS program's figures")
  endif()
  set(new "${text}")
  string(REGEX REPLACE "[0-9]+ KB(${memory})" "${VOSKEL_DOS_MEMORY_KIB} KB\\1" new "${new}")
  string(REGEX REPLACE "(the( |\n)program( |\n)file( |\n)is( |\n)about( |\n))[0-9]+ KB" "\\1${VOSKEL_DOS_FILE_KIB} KB"
    new "${new}")
  string(REGEX REPLACE "(environment( |\n)of( |\n)up( |\n)to( |\n))[0-9]+(( |\n)bytes)"
    "\\1${VOSKEL_DOS_ENVIRONMENT_BYTES}\\6" new "${new}")
  if(NOT new STREQUAL text)
    if(MODE STREQUAL "write")
      file(WRITE ${document} "${new}")
      message("${document}: the DOS figures of this build written in")
    else()
      list(APPEND stale ${document})
    endif()
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "The DOS program now needs ${VOSKEL_DOS_MEMORY_KIB} KB of memory and its file is "
    "${VOSKEL_DOS_FILE_KIB} KB, which ${stale} do not say: "
    "cmake --build build-dos --target dos-doc-figures writes them in.")
endif()
