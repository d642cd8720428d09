# The Windows package: `cpack -G ZIP` in the build tree makes
# voskel-upgrade-2.0.0-win64.zip with the program, the README and the
# licence side by side, to be unpacked next to the folder that holds
# VOSKEL.CFG or anywhere on the PATH. The program is static: no DLLs go with it.
install(TARGETS voskel-upgrade RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME voskel-upgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "voskel-upgrade maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade VOSKEL settings from version 1.00 to 2.00")
set(CPACK_PACKAGE_FILE_NAME voskel-upgrade-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
