# Read by cpack for a cross build's Debian package: Depends names libc6 at
# the newest GLIBC_ symbol version the program needs, and fails where the
# program needs a shared library besides the C library, which would then
# be missing from the list. A static program (CPACK_VOSKEL_STATIC) depends
# on nothing, and must need no library at all.

# The output of one of the target's binutils on the program.
function(voskel_program_dump tool option out)
  execute_process(COMMAND ${tool} ${option} ${CPACK_VOSKEL_PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${tool} ${option} ${CPACK_VOSKEL_PROGRAM} failed")
  endif()
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()

voskel_program_dump(${CPACK_VOSKEL_READELF} -d dynamic)
if(CPACK_VOSKEL_STATIC)
  if(NOT dynamic MATCHES "There is no dynamic section")
    message(FATAL_ERROR "${CPACK_VOSKEL_PROGRAM} should be static, and has a dynamic section")
  endif()
  return()
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
if(NOT needed STREQUAL "Shared library: [libc.so.6]")
  message(FATAL_ERROR "the program needs ${needed}; only libc.so.6 is named in the package's Depends")
endif()

voskel_program_dump(${CPACK_VOSKEL_OBJDUMP} -T symbols)
string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${symbols}")
set(newest 0)
foreach(v ${versions})
  string(REPLACE "GLIBC_" "" v "${v}")
  if(v VERSION_GREATER newest)
    set(newest ${v})
  endif()
endforeach()
if(newest VERSION_EQUAL 0)
  message(FATAL_ERROR "no GLIBC_ symbol version in ${CPACK_VOSKEL_PROGRAM}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
