# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged package tree, before it
# is packed. The install makes its directories with the mode it asks for less
# the umask of whoever builds, and the package stores the modes as they are;
# under a umask of 077 that would ship directories only root can enter.
# Every directory in the tree is this package's own, so each gets 0755.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
