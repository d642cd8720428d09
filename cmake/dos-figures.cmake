# The DOS program's figures as linked, for its READMEs: included by the
# scripts that write them. Needs PROGRAM (VOSKELUP.COM) and MAP (its map);
# sets VOSKEL_DOS_FILE_BYTES (the file's size), VOSKEL_DOS_FILE_KIB (the
# same in KB, rounded up) and VOSKEL_DOS_MEMORY_KIB (what it takes from the
# start of its segment to the top of its stack, in KB, rounded up).
file(SIZE ${PROGRAM} VOSKEL_DOS_FILE_BYTES)
math(EXPR VOSKEL_DOS_FILE_KIB "(${VOSKEL_DOS_FILE_BYTES} + 1023) / 1024")
file(STRINGS ${MAP} paragraphs REGEX "__program_paragraphs = ")
string(REGEX MATCH "0x[0-9a-fA-F]+" paragraphs "${paragraphs}")
if(NOT paragraphs)
  message(FATAL_ERROR "no __program_paragraphs in ${MAP}")
endif()
math(EXPR bytes "${paragraphs} * 16")
math(EXPR VOSKEL_DOS_MEMORY_KIB "(${bytes} + 1023) / 1024")
