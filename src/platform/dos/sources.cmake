# The DOS platform's own sources, relative to this folder. The program's
# start (start.S, process_start.cpp, runtime.cpp) is linked into the .COM
# only (cmake/dos-program.cmake).
set(VOSKEL_SYSTEM_SOURCES
  console_system.cpp
  directories.cpp
  dos_calls.cpp
  error_codes.cpp
  file_ops.cpp
  interrupt.cpp
  plain_output.cpp
  process_system.cpp
  run_user.cpp
  user_conventions.cpp)
