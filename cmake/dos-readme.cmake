# Writes the DOS package's README.TXT with CR LF line ends, filling in the
# version, the program's size in bytes and the memory it needs in KB, from
# the linker's map. Run with cmake -P; PROGRAM, MAP, IN, OUT, PROJECT_VERSION.
file(SIZE ${PROGRAM} VOSKEL_DOS_FILE_BYTES)
file(STRINGS ${MAP} paragraphs REGEX "__program_paragraphs = ")
string(REGEX MATCH "0x[0-9a-fA-F]+" paragraphs "${paragraphs}")
if(NOT paragraphs)
  message(FATAL_ERROR "no __program_paragraphs in ${MAP}")
endif()
math(EXPR bytes "${paragraphs} * 16")
math(EXPR VOSKEL_DOS_MEMORY_KIB "(${bytes} + 1023) / 1024")
configure_file(${IN} ${OUT} @ONLY NEWLINE_STYLE CRLF)
