# What the Windows platform has besides its answers to the seam's headers
# (VOSKEL_SEAM_FILES in CMakeLists.txt), relative to this folder.
set(VOSKEL_SYSTEM_OWN_SOURCES
  console_owner.cpp)
