# The Debian packages of the libraries the platform layer opens at run time.
# dpkg-shlibdeps sees only what the linker recorded, so these are found
# here, at configure time, from the one table of them: the
# V2PLATFORM_DLOPEN_NOTE lines of platform/posix/dlopen_notes.cpp (the same
# lines become the .note.dlopen notes of libv2utilZY.so). Each soname is
# looked up with dpkg -S among the files of the build machine's library
# directories, and its dependency taken from that package's shlibs file, as
# dpkg-shlibdeps would write it: libssl3 (>= 3.0.x) on Debian 12,
# libssl3t64 on Debian 13.
#
# v2_runtime_library_dependencies(DEPENDS RECOMMENDS SUGGESTS) sets the three
# variables to comma-separated Debian relations, one per priority of the
# table (required, recommended, suggested). Fails naming the soname that no
# installed package ships.

set(V2_DLOPEN_TABLE ${PROJECT_SOURCE_DIR}/platform/posix/dlopen_notes.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${V2_DLOPEN_TABLE})

# v2_dlopen_table(SONAMES PRIORITIES): the sonames of the table and the
# priority of each, in the table's order.
function(v2_dlopen_table sonames_var priorities_var)
  file(STRINGS ${V2_DLOPEN_TABLE} lines REGEX "^V2PLATFORM_DLOPEN_NOTE\\(")
  set(sonames "")
  set(priorities "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^V2PLATFORM_DLOPEN_NOTE\\([a-z0-9_]+, *[A-Za-z0-9_]+, *\"([^\"]+)\", *([a-z]+),")
      message(FATAL_ERROR "${V2_DLOPEN_TABLE}: cannot read this line of the table: ${line}")
    endif()
    list(APPEND sonames "${CMAKE_MATCH_1}")
    list(APPEND priorities "${CMAKE_MATCH_2}")
  endforeach()
  if(NOT sonames)
    message(FATAL_ERROR "${V2_DLOPEN_TABLE} lists no library")
  endif()
  # A use of the macro that does not start its own line would become a note
  # but no package relation.
  file(READ ${V2_DLOPEN_TABLE} text)
  string(REGEX MATCHALL "V2PLATFORM_DLOPEN_NOTE\\(" uses "${text}")
  list(LENGTH uses used)
  list(LENGTH sonames read)
  if(NOT used EQUAL read)
    message(FATAL_ERROR "${V2_DLOPEN_TABLE}: ${used} uses of V2PLATFORM_DLOPEN_NOTE, ${read} of them at the "
                        "start of a line of their own, which is how the build reads them")
  endif()
  set(${sonames_var} "${sonames}" PARENT_SCOPE)
  set(${priorities_var} "${priorities}" PARENT_SCOPE)
endfunction()

# v2_debian_relation(OUT SONAME): the package that ships SONAME in a library
# directory of this machine, with the version its shlibs file requires.
function(v2_debian_relation out soname)
  execute_process(COMMAND dpkg-query -S "*/${soname}" OUTPUT_VARIABLE found ERROR_QUIET)
  string(REPLACE "\n" ";" found "${found}")
  string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${soname}")
  set(package "")
  foreach(entry IN LISTS found)
    # "libssl3:amd64: /usr/lib/x86_64-linux-gnu/libcrypto.so.3"
    if(entry MATCHES "^([a-z0-9][a-z0-9+.-]*)(:[a-z0-9-]+)?: (/usr)?/lib/(${CMAKE_LIBRARY_ARCHITECTURE}/)?${pattern}$")
      set(package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
      break()
    endif()
  endforeach()
  if(NOT package)
    message(FATAL_ERROR "No installed package ships ${soname} in a library directory (dpkg -S '*/${soname}'): "
                        "install it (scripts/packages.txt names its -dev package) to build the Debian packages")
  endif()
  string(REGEX REPLACE ":.*" "" relation "${package}")
  # "libcrypto 3 libssl3 (>= 3.0.9)": the library, its version, the relation.
  string(REGEX REPLACE "^(.+)\\.so\\.(.+)$" "\\1 \\2" key "${soname}")
  execute_process(COMMAND dpkg-query --control-path ${package} shlibs OUTPUT_VARIABLE shlibs_file
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(shlibs_file AND EXISTS "${shlibs_file}")
    file(STRINGS "${shlibs_file}" shlibs)
    foreach(line IN LISTS shlibs)
      string(FIND "${line}" "${key} " at)
      if(at EQUAL 0)
        string(LENGTH "${key} " skip)
        string(SUBSTRING "${line}" ${skip} -1 relation)
        break()
      endif()
    endforeach()
  endif()
  set(${out} "${relation}" PARENT_SCOPE)
endfunction()

function(v2_runtime_library_dependencies depends_var recommends_var suggests_var)
  v2_dlopen_table(sonames priorities)
  set(required "")
  set(recommended "")
  set(suggested "")
  foreach(soname priority IN ZIP_LISTS sonames priorities)
    v2_debian_relation(relation ${soname})
    message(STATUS "Opened at run time: ${soname} (${priority}) from ${relation}")
    list(APPEND ${priority} "${relation}")
  endforeach()
  list(JOIN required ", " depends)
  list(JOIN recommended ", " recommends)
  list(JOIN suggested ", " suggests)
  set(${depends_var} "${depends}" PARENT_SCOPE)
  set(${recommends_var} "${recommends}" PARENT_SCOPE)
  set(${suggests_var} "${suggests}" PARENT_SCOPE)
endfunction()
