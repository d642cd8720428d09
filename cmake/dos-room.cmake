# Says after each link of a DOS program how much of its 64 KiB segment its
# code, data and stack leave free, from the linker's map (the linker script
# fails the link below its margin). Run with cmake -P; PROGRAM, MAP.
file(STRINGS ${MAP} free REGEX "__segment_free = ")
string(REGEX MATCH "0x[0-9a-fA-F]+" free "${free}")
if(NOT free)
  message(FATAL_ERROR "no __segment_free in ${MAP}")
endif()
math(EXPR free "${free}")
get_filename_component(name ${PROGRAM} NAME)
message("${name}: ${free} bytes free of its 64 KiB segment")
