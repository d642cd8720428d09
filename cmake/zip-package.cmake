# What the ZIP packages have in common (the Windows one, cmake/package-windows.cmake,
# and the DOS one, cmake/dos-program.cmake): CPack's ZIP of what is installed,
# named voskel-upgrade-VERSION-SUFFIX.zip. The caller adds its own settings,
# then includes CPack.
macro(voskel_zip_package suffix)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME voskel-upgrade)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "voskel-upgrade maintainers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade VOSKEL settings from version 1.00 to 2.00")
  set(CPACK_PACKAGE_FILE_NAME voskel-upgrade-${PROJECT_VERSION}-${suffix})
endmacro()
