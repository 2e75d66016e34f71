# Warnings, sanitizers and the small helpers every folder uses.

set(V2_WARNINGS -Wall -Wextra)

# No build path in what is built: __FILE__ and the debug information name
# sources relative to the source tree, and the build tree as ".", so two
# builds in different folders give the same bytes. The build tree's map
# comes last, as the compilers try the last map first and the build tree
# may lie inside the source tree.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

if(V2COMS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(V2COMS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(V2COMS_FUZZ)
  # Every object gets coverage instrumentation; only the fuzz targets link
  # libFuzzer's main. Undefined behaviour stops the target like a crash, so
  # that the fuzz runner fails on it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# v2_sources(VAR DIR): the .cpp files of one folder, picked up when added.
function(v2_sources var dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# v2_target_warnings(TARGET): the project's warning set, errors in CI.
function(v2_target_warnings target)
  target_compile_options(${target} PRIVATE ${V2_WARNINGS})
  if(V2COMS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# v2_add_test_program(NAME LABEL DIR LIBS...): one GoogleTest program from
# every *_test.cpp in DIR; each test case becomes a CTest test with LABEL.
# V2_TEST_SOURCES, when set, names the test files instead (relative to the
# calling folder), without the folder's support/ sources.
function(v2_add_test_program name label dir)
  if(DEFINED V2_TEST_SOURCES)
    set(srcs ${V2_TEST_SOURCES})
    set(support)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  file(GLOB common CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/common/*.cpp
    ${PROJECT_SOURCE_DIR}/tests/common/${V2_PLATFORM_BACKEND}/*.cpp)
  add_executable(${name} ${srcs} ${support} ${common})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The Windows test support makes its own loopback sockets.
  if(WIN32)
    target_link_libraries(${name} PRIVATE ws2_32)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${V2_PLATFORM_INCLUDE_DIRS}
    ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    V2_SOURCE_DIR="${PROJECT_SOURCE_DIR}" V2_BINARY_DIR="${PROJECT_BINARY_DIR}")
  v2_target_warnings(${name})
  # A cross build lists the cases when ctest runs them under the emulator,
  # not when it links them, so building needs no wine. The cases the
  # emulator cannot run (V2_EMULATOR_SKIPS) are left out of the list.
  set(discovery)
  if(CMAKE_CROSSCOMPILING)
    set(discovery DISCOVERY_MODE PRE_TEST)
    if(V2_EMULATOR_SKIPS)
      list(JOIN V2_EMULATOR_SKIPS ":" skipped)
      list(APPEND discovery TEST_FILTER "-${skipped}")
    endif()
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60 ${discovery})
endfunction()
