#!/usr/bin/env bash
# The Windows build in one command: installs the mingw-w64 toolchain and
# wine, builds (or reuses) the cached static dependencies, and builds the
# project with the toolchain file into DIR (default build-win), leaving the
# DLLs and programs under DIR/bin.
#
#   scripts/build_windows.sh [DIR]
#
# Environment: V2COMS_WIN_DEPS, the dependency cache (default
# /var/cache/v2coms-win-deps); V2COMS_TESTS=OFF leaves the test programs
# out; JOBS, the parallel jobs (default: the processors).
#
# What is built: v2utilZY.dll, v2comsZY.dll, v2coms.exe, and the unit
# tests of util, platform (the cases that need no POSIX call), commdll and
# tools (without the files tests/WineSkips.cmake names), and the
# peer test program that scripts/wine_peers.sh runs (win_peer_tests, with
# mutex_holder and trust_root_ca), and the port tests with their stand-in
# port monitor (scripts/wine_ports.sh).
# WINDOWS_TARGETS names other targets instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-win}
export V2COMS_WIN_DEPS=${V2COMS_WIN_DEPS:-/var/cache/v2coms-win-deps}
tests=${V2COMS_TESTS:-ON}

bash scripts/win_deps.sh

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DV2COMS_WERROR=ON -DV2COMS_BENCH=OFF -DV2COMS_TESTS="$tests" >/dev/null

targets=(${WINDOWS_TARGETS:-v2utilZY v2comsZY v2coms})
if [ "$tests" = ON ] && [ -z "${WINDOWS_TARGETS:-}" ]; then
  targets+=(util_tests platform_tests commdll_tests tools_tests win_peer_tests win_ports_tests)
fi
ninja -C "$build_dir" -j "${JOBS:-$(nproc)}" "${targets[@]}"

echo "build_windows: built ${targets[*]} into $build_dir/bin:"
ls "$build_dir/bin"
