# The DOS program's figures as linked: included by the scripts that report
# or write them. Needs PROGRAM (VOSKELUP.COM) and MAP (its map); sets
# VOSKEL_DOS_FILE_BYTES (the file's size), VOSKEL_DOS_FILE_KIB (the same in
# KB, rounded up), VOSKEL_DOS_MEMORY_KIB (what it takes from the start of its
# segment to the top of its stack, in KB, rounded up) and
# VOSKEL_DOS_FREE_BYTES (what that leaves of the segment).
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
math(EXPR VOSKEL_DOS_MEMORY_KIB "(${paragraphs} * 16 + 1023) / 1024")
voskel_map_value(__segment_free VOSKEL_DOS_FREE_BYTES)
