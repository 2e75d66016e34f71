# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# thread variant, which has std::thread), against the dependencies that
# scripts/win_deps.sh builds, and running the results under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{V2COMS_WIN_DEPS})
  set(V2COMS_WIN_DEPS $ENV{V2COMS_WIN_DEPS})
else()
  set(V2COMS_WIN_DEPS /var/cache/v2coms-win-deps)
endif()

# Libraries and headers come only from the mingw sysroot and the built
# dependencies; programs (compilers, pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${V2COMS_WIN_DEPS}/prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside ours: libstdc++, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# wine64 through a wrapper that starts a program once more when wine
# failed to start it at all (see the script).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run.sh)
