# Run by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): adds to the
# Depends of each library package the system libraries that its library
# links, as dpkg-shlibdeps finds them. CPack's own dpkg-shlibdeps run is off
# for these packages because it also writes ldconfig calls into their
# maintainer scripts; their ldconfig trigger does that work.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR V2_SHLIBDEPS_DONE)
  return()
endif()
set(V2_SHLIBDEPS_DONE TRUE)
set(work ${CPACK_PACKAGE_DIRECTORY}/shlibdeps)
# dpkg-shlibdeps reads debian/control of its working directory.
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control "")
foreach(component LIBV2UTILZY LIBV2COMSZY)
  set(library ${CPACK_V2_SHLIBDEPS_${component}})
  # Our own libraries have no package on this machine: their Depends are
  # written in cmake/V2Package.cmake, so dpkg-shlibdeps only finds them
  # (-l) and passes over them (--ignore-missing-info), as in CPack's run.
  execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info -l${CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS}
                          ${library}
                  WORKING_DIRECTORY ${work} OUTPUT_VARIABLE found ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps ${library} failed: ${errors}")
  endif()
  set(linked "${CMAKE_MATCH_1}")
  if(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS)
    set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${CPACK_DEBIAN_${component}_PACKAGE_DEPENDS}, ${linked}")
  else()
    set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${linked}")
  endif()
endforeach()
