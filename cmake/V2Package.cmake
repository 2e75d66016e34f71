# Debian packages through CPack's DEB generator (scripts/package.sh runs it),
# one per install component of cmake/V2Install.cmake, split as Debian
# splits a library:
#   libv2utilzy0     libv2utilZY.so.0, Depends/Recommends on what it opens
#   libv2comszy0     libv2comsZY.so.0
#   libv2comszy-dev  headers, .so links, .pc files, the CMake package
#   v2coms           the program and all else of the component "program"
# CPack rather than a debian/ folder: the packages follow the install
# components the build already declares, so a file installed with
# COMPONENT program lands in v2coms with no packaging change, and they are
# made from any build tree without debhelper or a source package.
# The packaging is part of the source tree, so the packages are native
# (version 0.1.0, changelog.gz) unless V2_DEBIAN_REVISION names a Debian
# revision. Each carries a changelog; no copyright file, as the project has
# no licence yet.

include(V2RuntimeLibraries)

set(V2_DEBIAN_REVISION "" CACHE STRING "Debian revision of the packages (none: native packages)")
set(V2_DEBIAN_MAINTAINER "v2comsZY developers <v2comszy@example.com>" CACHE STRING
    "Maintainer field of the packages")
if(V2_DEBIAN_REVISION)
  set(V2_DEBIAN_VERSION ${PROJECT_VERSION}-${V2_DEBIAN_REVISION})
  set(V2_CHANGELOG_NAME changelog.Debian)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${V2_DEBIAN_REVISION})
else()
  set(V2_DEBIAN_VERSION ${PROJECT_VERSION})
  set(V2_CHANGELOG_NAME changelog)
endif()

find_program(V2_DPKG dpkg REQUIRED)
execute_process(COMMAND ${V2_DPKG} --print-architecture OUTPUT_VARIABLE V2_DEBIAN_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
v2_runtime_library_dependencies(V2_OPENED_DEPENDS V2_OPENED_RECOMMENDS V2_OPENED_SUGGESTS)

set(V2_PACKAGE_libv2utilZY libv2utilzy0)
set(V2_PACKAGE_libv2comsZY libv2comszy0)
set(V2_PACKAGE_development libv2comszy-dev)
set(V2_PACKAGE_program v2coms)
set(V2_COMPONENTS libv2utilZY libv2comsZY development program)

# The ldconfig trigger and the shlibs file of each library package (dpkg's
# triggers replace ldconfig calls in maintainer scripts).
set(V2_CONTROL_DIR ${PROJECT_BINARY_DIR}/debian-control)
foreach(library v2utilZY v2comsZY)
  set(package ${V2_PACKAGE_lib${library}})
  set(dir ${V2_CONTROL_DIR}/${package})
  file(WRITE ${dir}/triggers "activate-noawait ldconfig\n")
  file(WRITE ${dir}/shlibs "lib${library} ${PROJECT_VERSION_MAJOR} ${package} (>= ${V2_DEBIAN_VERSION})\n")
  set(V2_CONTROL_${package} ${dir}/triggers ${dir}/shlibs)
endforeach()

# The changelog of each package, dated from SOURCE_DATE_EPOCH (which
# scripts/package.sh sets from the last commit) and compressed without a
# name or time stamp, so two builds give the same bytes.
string(TIMESTAMP V2_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
find_program(V2_GZIP gzip REQUIRED)
foreach(component IN LISTS V2_COMPONENTS)
  set(package ${V2_PACKAGE_${component}})
  set(changelog ${PROJECT_BINARY_DIR}/debian-changelog/${package}/${V2_CHANGELOG_NAME})
  file(WRITE ${changelog}
       "${package} (${V2_DEBIAN_VERSION}) unstable; urgency=medium\n\n"
       "  * Built from the v2comsZY source tree, version ${PROJECT_VERSION}.\n\n"
       " -- ${V2_DEBIAN_MAINTAINER}  ${V2_CHANGELOG_DATE}\n")
  execute_process(COMMAND ${V2_GZIP} -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME v2comsZY)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${V2_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/cpack)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${V2_COMPONENTS})
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${V2_DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends on the system libraries each binary links, from dpkg-shlibdeps;
# those between our own packages are written below. For the library
# packages cmake/V2PackageShlibdeps.cmake runs dpkg-shlibdeps when cpack
# starts: CPack's own run would also put ldconfig calls in maintainer
# scripts, which the ldconfig trigger makes needless.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_LIBV2UTILZY_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBV2COMSZY_PACKAGE_SHLIBDEPS OFF)
set(CPACK_V2_SHLIBDEPS_LIBV2UTILZY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libv2utilZY.so.${PROJECT_VERSION})
set(CPACK_V2_SHLIBDEPS_LIBV2COMSZY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libv2comsZY.so.${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/V2PackageShlibdeps.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/V2PackageManPages.cmake)

foreach(component IN LISTS V2_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${V2_PACKAGE_${component}})
endforeach()

set(own "(= ${V2_DEBIAN_VERSION})")
set(CPACK_DEBIAN_LIBV2UTILZY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBV2UTILZY_PACKAGE_DEPENDS "${V2_OPENED_DEPENDS}")
set(CPACK_DEBIAN_LIBV2UTILZY_PACKAGE_RECOMMENDS "${V2_OPENED_RECOMMENDS}")
set(CPACK_DEBIAN_LIBV2UTILZY_PACKAGE_SUGGESTS "${V2_OPENED_SUGGESTS}")
set(CPACK_DEBIAN_LIBV2UTILZY_PACKAGE_CONTROL_EXTRA "${V2_CONTROL_libv2utilzy0}")
set(CPACK_COMPONENT_LIBV2UTILZY_DESCRIPTION
    "utility library of the v2comsZY printer communications library\nStrings, buffers, registry keys, time, locks, XML, files and encryption for\nlibv2comsZY, over its platform layer. Libraries it opens only when a feature\nfirst needs them are in its Depends (encryption, HTTP) and Recommends\n(SNMPv3, print queues, the USB status channel).")

set(CPACK_DEBIAN_LIBV2COMSZY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBV2COMSZY_PACKAGE_DEPENDS "libv2utilzy0 ${own}")
set(CPACK_DEBIAN_LIBV2COMSZY_PACKAGE_CONTROL_EXTRA "${V2_CONTROL_libv2comszy0}")
set(CPACK_COMPONENT_LIBV2COMSZY_DESCRIPTION
    "network communications library of a printer driver\nReads and writes printer variables over SNMPv1 and SNMPv3, finds printers,\ndownloads and posts over HTTP and HTTPS, prints to and reads status from USB\nprinters, signs users in to a cloud print service and reads a printer's fax\naddress book.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libv2comszy0 ${own}, libv2utilzy0 ${own}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "development files of the v2comsZY printer communications library\nThe C++17 headers of libv2comsZY and libv2utilZY, their pkg-config files\n(v2comsZY, v2utilZY) and the CMake package v2comsZY.")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libv2comszy0 ${own}, libv2utilzy0 ${own}")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "command-line program of the v2comsZY printer communications library\nFinds printers, identifies them, speaks SNMP to them, downloads over HTTP,\nlists USB printers and their status, signs in to the cloud print service\nand reads fax address books, through libv2comsZY; and the CUPS backend\nv2coms, which lists those printers to CUPS, prints to them and reports their\nsupplies and state.")

include(CPack)
