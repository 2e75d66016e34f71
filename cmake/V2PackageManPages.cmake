# Run by cpack once it has installed the packages' files into its staging
# folder (CPACK_PRE_BUILD_SCRIPTS): compresses the manual pages with
# gzip -9n, as Debian ships them, so a page installed uncompressed with
# COMPONENT program lands in the v2coms package as lintian expects.
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER pages INCLUDE REGEX "/share/man/")
foreach(page IN LISTS pages)
  if(page MATCHES "\\.gz$" OR IS_SYMLINK "${page}")
    continue()
  endif()
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
