# Writes the DOS package's README.TXT with CR LF line ends, filling in the
# version, the program's size in bytes and the memory it needs in KB, from
# the linker's map. Run with cmake -P; PROGRAM, MAP, IN, OUT, PROJECT_VERSION.
include(${CMAKE_CURRENT_LIST_DIR}/dos-figures.cmake)
configure_file(${IN} ${OUT} @ONLY NEWLINE_STYLE CRLF)
