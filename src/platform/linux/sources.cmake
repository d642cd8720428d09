# What the Linux platform has besides its answers to the seam's headers
# (VOSKEL_SEAM_FILES in CMakeLists.txt), relative to this folder: the file
# operations beyond file_ops.cpp, one concern a file (file_calls.h).
set(VOSKEL_SYSTEM_OWN_SOURCES
  kept_attributes.cpp
  link_owner.cpp
  mounts.cpp
  name_search.cpp
  own_runs.cpp
  plain_file.cpp
  processor.cpp
  run_bound.cpp
  run_lock.cpp
  run_process.cpp)
