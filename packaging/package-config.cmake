# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE). A
# Debian package needs a maintainer, named at configure time
# (cmake/install.cmake); a cross build's Depends are read from its program.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(CPACK_VOSKEL_NO_PACKAGE)
    message(FATAL_ERROR "This build makes no package: ${CPACK_VOSKEL_NO_PACKAGE}.")
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
    message(FATAL_ERROR "The Debian package needs a maintainer: set DEBFULLNAME and DEBEMAIL, or git's "
      "user.name and user.email, or configure with -DVOSKEL_PACKAGE_MAINTAINER=\"Name <address>\".")
  endif()
  if(CPACK_VOSKEL_CROSS)
    include(${CMAKE_CURRENT_LIST_DIR}/cross-depends.cmake)
  endif()
endif()
