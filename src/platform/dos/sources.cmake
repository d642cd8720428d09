# What the DOS platform has besides its answers to the seam's headers
# (VOSKEL_SEAM_FILES in CMakeLists.txt), relative to this folder. The
# program's start (start.S, process_start.cpp, runtime.cpp) is linked into
# the .COM only (cmake/dos-program.cmake).
set(VOSKEL_SYSTEM_OWN_SOURCES
  dos_calls.cpp)
