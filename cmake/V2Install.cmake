# Install rules: both libraries, their public headers, the program, a CMake
# package config and pkg-config files, in four components that the Debian
# packages follow (cmake/V2Package.cmake):
#   libv2utilZY  libv2utilZY.so.0 and its soname link      -> libv2utilzy0
#   libv2comsZY  libv2comsZY.so.0 and its soname link      -> libv2comszy0
#   development  headers, .so links, .pc files, CMake package -> libv2comszy-dev
#   program      v2coms and everything installed beside it -> v2coms
# Anything the program needs at run time (manual page, completion, CUPS
# backend) is installed with COMPONENT program and lands in its package.
include(CMakePackageConfigHelpers)

# Directories the install creates are 0755 whatever the umask, so two
# builds give the same packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The public headers need C++17 (std::optional, std::string_view) and no
# more: a consumer of the CMake package gets at least that standard, and one
# built from the .pc files with GCC's default standard compiles them.
target_compile_features(v2utilZY INTERFACE cxx_std_17)
target_compile_features(v2comsZY INTERFACE cxx_std_17)

install(TARGETS v2utilZY EXPORT v2comsZYTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libv2utilZY NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS v2comsZY EXPORT v2comsZYTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libv2comsZY NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS v2coms RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/util/include/v2util
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/communications/commdll/include/v2coms
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT v2comsZYTargets NAMESPACE v2comsZY:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/v2comsZY
  COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/v2comsZYConfig.cmake.in
  ${PROJECT_BINARY_DIR}/v2comsZYConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/v2comsZY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/v2comsZYConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/v2comsZYConfig.cmake ${PROJECT_BINARY_DIR}/v2comsZYConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/v2comsZY COMPONENT development)

# The .pc files find the prefix from their own place (${pcfiledir}), so a
# tree installed under any prefix, or moved, still serves pkg-config.
set(V2_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# Absolute directories given at configure time are kept as they are.
file(RELATIVE_PATH V2_PC_UP /prefix/${V2_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" V2_PC_UP "${V2_PC_UP}")
set(V2_PC_PREFIX "\${pcfiledir}/${V2_PC_UP}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(V2_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(V2_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
foreach(pc v2utilZY v2comsZY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${V2_PC_DIR} COMPONENT development)
endforeach()
