# The Windows package: `cpack -G ZIP` in the build tree makes
# voskel-upgrade-2.0.0-win64.zip with the program, the Windows user's guide
# and the licence side by side, to be unpacked anywhere. The program is
# static: no DLLs go with it. The two texts get CR LF line ends, for Notepad.
install(TARGETS voskel-upgrade RUNTIME DESTINATION .)

configure_file(${CMAKE_SOURCE_DIR}/packaging/README-windows.txt ${CMAKE_BINARY_DIR}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

# The licence alone, without the Debian copyright file's own format.
file(READ ${CMAKE_SOURCE_DIR}/packaging/copyright voskel_copyright)
string(REGEX MATCH "Copyright: [^\n]*" voskel_holder "${voskel_copyright}")
string(REGEX REPLACE "^Copyright: " "Copyright (c) " voskel_holder "${voskel_holder}")
string(REGEX REPLACE "^.*\nLicense: Expat\n" "" voskel_terms "${voskel_copyright}")
string(REGEX REPLACE "\n \.\n" "\n\n" voskel_terms "${voskel_terms}")
string(REGEX REPLACE "(^|\n) " "\\1" voskel_terms "${voskel_terms}")
set(voskel_license "MIT License (Expat)\n\n${voskel_holder}\n\n${voskel_terms}")
file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt.in "${voskel_license}")
configure_file(${CMAKE_BINARY_DIR}/LICENSE.txt.in ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

include(${CMAKE_SOURCE_DIR}/cmake/zip-package.cmake)
voskel_zip_package(win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
