# The DOS program's figures as linked: included by the scripts that report
# or write them. Needs PROGRAM (VOSKELUP.COM) and MAP (its map); sets
# VOSKEL_DOS_FILE_BYTES (the file's size), VOSKEL_DOS_FILE_KIB (the same in
# KB, rounded up), VOSKEL_DOS_MEMORY_KIB (the free memory it needs to start,
# in KB, rounded up: from the start of its segment to the top of its stack,
# and DOS's copy of an environment of VOSKEL_DOS_ENVIRONMENT_BYTES, which DOS
# takes from the same free memory first) and VOSKEL_DOS_FREE_BYTES (what the
# program leaves of its segment).
function(voskel_map_value symbol out)
  file(STRINGS ${MAP} line REGEX "${symbol} = ")
  string(REGEX MATCH "0x[0-9a-fA-F]+" value "${line}")
  if(NOT value)
    message(FATAL_ERROR "no ${symbol} in ${MAP}")
  endif()
  math(EXPR value "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

file(SIZE ${PROGRAM} VOSKEL_DOS_FILE_BYTES)
math(EXPR VOSKEL_DOS_FILE_KIB "(${VOSKEL_DOS_FILE_BYTES} + 1023) / 1024")
voskel_map_value(__program_paragraphs paragraphs)
# The copy holds the variables (what SET shows, each ending in a zero byte),
# one zero byte more, a count of 2 bytes and the program's path, up to 80
# bytes here; it takes whole paragraphs, and the block left for the program
# begins with a header of one more.
set(VOSKEL_DOS_ENVIRONMENT_BYTES 512)
math(EXPR environment "(${VOSKEL_DOS_ENVIRONMENT_BYTES} + 1 + 2 + 80 + 15) / 16 + 1")
math(EXPR VOSKEL_DOS_MEMORY_KIB "((${paragraphs} + ${environment}) * 16 + 1023) / 1024")
voskel_map_value(__segment_free VOSKEL_DOS_FREE_BYTES)
