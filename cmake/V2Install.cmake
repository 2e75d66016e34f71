# Install rules: both libraries, their public headers, the program, a CMake
# package config and pkg-config files.
include(CMakePackageConfigHelpers)

install(TARGETS v2utilZY v2comsZY EXPORT v2comsZYTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS v2coms RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/util/include/v2util DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/communications/commdll/include/v2coms DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT v2comsZYTargets NAMESPACE v2comsZY:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/v2comsZY)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/v2comsZYConfig.cmake.in
  ${PROJECT_BINARY_DIR}/v2comsZYConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/v2comsZY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/v2comsZYConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/v2comsZYConfig.cmake ${PROJECT_BINARY_DIR}/v2comsZYConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/v2comsZY)

foreach(pc v2utilZY v2comsZY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
