# Says after each link of a DOS program how much of its 64 KiB segment its
# code, data and stack leave free, from the linker's map (the linker script
# fails the link below its margin). Run with cmake -P; PROGRAM, MAP.
include(${CMAKE_CURRENT_LIST_DIR}/dos-figures.cmake)
get_filename_component(name ${PROGRAM} NAME)
message("${name}: ${VOSKEL_DOS_FREE_BYTES} bytes free of its 64 KiB segment")
