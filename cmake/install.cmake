# Install rules and the Debian package.
#
# `cmake --install build --prefix DIR` lays out the usual tree below DIR:
#   bin/voskel-upgrade
#   share/man/man1/voskel-upgrade.1.gz
#   share/doc/voskel-upgrade/{README.md,copyright,changelog.gz}
# and `cpack -G DEB` in the build tree packs the same files below /usr.

include(GNUInstallDirs)

# Directories made by the install get at most the usual 0755, so a umask of
# 002 gives no group-writable ones. A stricter umask still wins (the mode is
# asked of mkdir); the package's directories are set to 0755 in its staging
# tree by packaging/staging-permissions.cmake.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

# The package's maintainer is whoever builds it, named as Debian's own tools
# name them: DEBFULLNAME and DEBEMAIL, otherwise git's user.name and
# user.email, otherwise (a clone with no identity set, as on a fresh
# machine) the author of the commit it is built from. With none, the package
# cannot be made (packaging/package-config.cmake says so when cpack runs);
# the program builds all the same.
if(NOT VOSKEL_PACKAGE_MAINTAINER)
  set(voskel_maintainer_name "$ENV{DEBFULLNAME}")
  set(voskel_maintainer_mail "$ENV{DEBEMAIL}")
  find_program(VOSKEL_GIT git)
  if(VOSKEL_GIT AND (voskel_maintainer_name STREQUAL "" OR voskel_maintainer_mail STREQUAL ""))
    execute_process(COMMAND ${VOSKEL_GIT} config user.name WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE voskel_maintainer_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${VOSKEL_GIT} config user.email WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE voskel_maintainer_mail OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(VOSKEL_GIT AND (voskel_maintainer_name STREQUAL "" OR voskel_maintainer_mail STREQUAL ""))
    execute_process(COMMAND ${VOSKEL_GIT} log -1 --format=%an WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE voskel_maintainer_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${VOSKEL_GIT} log -1 --format=%ae WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE voskel_maintainer_mail OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT voskel_maintainer_name STREQUAL "" AND NOT voskel_maintainer_mail STREQUAL "")
    set(VOSKEL_PACKAGE_MAINTAINER "${voskel_maintainer_name} <${voskel_maintainer_mail}>"
      CACHE STRING "Maintainer named in the Debian package and its changelog")
  endif()
endif()

# Man pages and changelogs are installed compressed, with the project's
# version filled in. gzip -n leaves the file name and time stamp out, so the
# same text always gives the same bytes.
find_program(VOSKEL_GZIP gzip)
if(NOT VOSKEL_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the man page and the changelog")
endif()

# The changelog's entry is signed by the maintainer.
set(VOSKEL_CHANGELOG_MAINTAINER "${VOSKEL_PACKAGE_MAINTAINER}")
set(voskel_compressed)
foreach(pair
    "doc/voskel-upgrade.1|voskel-upgrade.1"
    "packaging/changelog|changelog")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  set(staged ${CMAKE_BINARY_DIR}/packaging/${name})
  configure_file(${CMAKE_SOURCE_DIR}/${source} ${staged} @ONLY)
  add_custom_command(
    OUTPUT ${staged}.gz
    COMMAND ${VOSKEL_GZIP} -9nkf ${staged}
    DEPENDS ${staged}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND voskel_compressed ${staged}.gz)
endforeach()
add_custom_target(voskel-docs ALL DEPENDS ${voskel_compressed})

install(TARGETS voskel-upgrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the package) also drops the
# compilers' notes, as Debian's own packages are stripped.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/voskel-upgrade\"
        RESULT_VARIABLE voskel_strip)
      if(NOT voskel_strip EQUAL 0)
        message(FATAL_ERROR \"stripping voskel-upgrade failed: \${voskel_strip}\")
      endif()
    endif()")
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/voskel-upgrade.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The static program (the Raspberry Pi build) is static on purpose: lintian
# is told so.
if(VOSKEL_STATIC_PROGRAM)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides-static
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME voskel-upgrade)
endif()
# The installed guide is the README's first part, for those who run the
# program; the part on building and developing it speaks of the source tree,
# which is not installed.
file(READ ${CMAKE_SOURCE_DIR}/README.md voskel_readme)
string(FIND "${voskel_readme}" "<!-- The rest is about the source" voskel_source_part)
if(voskel_source_part LESS 0)
  message(FATAL_ERROR "README.md has no mark where the part on the source begins")
endif()
string(SUBSTRING "${voskel_readme}" 0 ${voskel_source_part} voskel_readme)
string(STRIP "${voskel_readme}" voskel_readme)
set(voskel_readme "${voskel_readme}\n")
set(voskel_installed_readme ${CMAKE_BINARY_DIR}/packaging/README.md)
if(EXISTS ${voskel_installed_readme})
  file(READ ${voskel_installed_readme} voskel_was)
endif()
if(NOT voskel_was STREQUAL voskel_readme)
  file(WRITE ${voskel_installed_readme} "${voskel_readme}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
install(FILES
    ${CMAKE_BINARY_DIR}/packaging/README.md
    ${CMAKE_SOURCE_DIR}/packaging/copyright
    ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cmake --build BUILD --target uninstall` takes away what `cmake --install`
# put in place, by the list the install left (install_manifest.txt), and the
# package's own documentation folder; the folders it shares with others
# stay.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
    -DDOCDIR=${CMAKE_INSTALL_DOCDIR} -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# The Debian package. The version is the project's; with no Debian revision
# it is a native package, so its changelog is changelog.gz.
set(CPACK_PACKAGE_NAME voskel-upgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "voskel-upgrade maintainers")
set(CPACK_PACKAGE_CONTACT "${VOSKEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade VOSKEL settings from version 1.00 to 2.00")
set(CPACK_PACKAGE_DESCRIPTION
"voskel-upgrade converts the settings of VOSKEL 1.00, kept in the text file
voskel.cfg, into the single 5442-byte binary record that VOSKEL 2.00 reads
from voskel2.cfg. It is run once, in the directory that holds the version-1
file or with that directory named; --check says what it would do and
changes nothing.

The new file is written through a temporary file that is flushed to disk and
renamed into place, and voskel.cfg is removed only after that, so a failure
at any point leaves the version-1 settings where they were. A failure ends
the run with one line naming a DOS error code and the place that found it,
and one in words that says what failed and what to do; the code is also the
exit status, and the manual page lists every code and place.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME voskel-upgrade)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOSKEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is for the toolchain's machine. dpkg-shlibdeps
# cannot name its dependencies: the target's C library here belongs to the
# cross package (libc6-arm64-cross), whose shlibs say libc6:arm64 at this
# release's version. The program needs the C library alone, at the newest
# symbol version it links against, which is what dpkg-shlibdeps finds for the
# native package; packaging/cross-depends.cmake reads it from the built
# program when cpack runs.
if(CMAKE_CROSSCOMPILING AND VOSKEL_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VOSKEL_DEBIAN_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_VOSKEL_PROGRAM ${CMAKE_BINARY_DIR}/voskel-upgrade)
  set(CPACK_VOSKEL_READELF ${CMAKE_READELF})
  set(CPACK_VOSKEL_OBJDUMP ${CMAKE_OBJDUMP})
  set(CPACK_VOSKEL_CROSS ON)
  set(CPACK_VOSKEL_STATIC ${VOSKEL_STATIC_PROGRAM})
endif()
set(CPACK_VOSKEL_NO_PACKAGE "${VOSKEL_NO_PACKAGE}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/package-config.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/staging-permissions.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/release/" "__pycache__/")

include(CPack)
