# The Linux platform's own sources, relative to this folder.
set(VOSKEL_SYSTEM_SOURCES
  console_system.cpp
  directories.cpp
  error_codes.cpp
  file_ops.cpp
  interrupt.cpp
  plain_output.cpp
  process_system.cpp
  processor.cpp
  run_user.cpp
  user_conventions.cpp)
