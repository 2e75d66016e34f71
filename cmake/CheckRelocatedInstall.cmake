# Installs the libraries and their development files under one prefix,
# moves the tree to another folder, and checks that pkg-config then names
# the moved tree and that the exported CMake targets carry the C++
# standard their headers need:
#   cmake -DBUILD_DIR=build -DWORK_DIR=/tmp/x [-DPKG_CONFIG=pkg-config] -P CheckRelocatedInstall.cmake
# Fails naming the first fault found.
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "usage: cmake -DBUILD_DIR=DIR -DWORK_DIR=DIR -P CheckRelocatedInstall.cmake")
endif()
if(NOT PKG_CONFIG)
  set(PKG_CONFIG pkg-config)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
foreach(component libv2utilZY libv2comsZY development)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/first --component ${component}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} --component ${component} failed")
  endif()
endforeach()
file(RENAME ${WORK_DIR}/first ${WORK_DIR}/moved)

file(GLOB_RECURSE pc_files ${WORK_DIR}/moved/*/v2comsZY.pc)
list(LENGTH pc_files count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the install holds ${count} v2comsZY.pc files, not one")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
foreach(query "--variable=includedir;v2comsZY" "--variable=libdir;v2utilZY")
  execute_process(COMMAND ${PKG_CONFIG} ${query} OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  get_filename_component(dir "${dir}" REALPATH)
  string(FIND "${dir}" "${WORK_DIR}/moved/" at)
  if(NOT status EQUAL 0 OR NOT at EQUAL 0)
    string(REPLACE ";" " " query "${query}")
    message(FATAL_ERROR "pkg-config ${query} gives '${dir}', not a folder of the moved tree")
  endif()
endforeach()
execute_process(COMMAND ${PKG_CONFIG} --variable=includedir v2comsZY OUTPUT_VARIABLE includedir
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${PKG_CONFIG} --variable=libdir v2comsZY OUTPUT_VARIABLE libdir
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS ${includedir}/v2coms/ipaddress.h OR NOT EXISTS ${includedir}/v2util/cvstring.h)
  message(FATAL_ERROR "the headers are not under pkg-config's includedir ${includedir}")
endif()
if(NOT EXISTS ${libdir}/libv2comsZY.so OR NOT EXISTS ${libdir}/libv2utilZY.so)
  message(FATAL_ERROR "the libraries are not under pkg-config's libdir ${libdir}")
endif()

file(GLOB_RECURSE targets ${WORK_DIR}/moved/*/v2comsZYTargets.cmake)
file(READ "${targets}" exported)
foreach(target v2utilZY v2comsZY)
  if(NOT exported MATCHES "set_target_properties\\(v2comsZY::${target} PROPERTIES[^)]*INTERFACE_COMPILE_FEATURES \"cxx_std_17\"")
    message(FATAL_ERROR "the exported target v2comsZY::${target} does not require cxx_std_17")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "a moved install serves pkg-config; the exported targets require cxx_std_17")
