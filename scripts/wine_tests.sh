#!/usr/bin/env bash
# Runs the unit tests of a Windows build (scripts/build_windows.sh) under
# wine through ctest, in a wine prefix of its own that is removed after.
#
#   scripts/wine_tests.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-win}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/v2coms-wine-XXXXXX")
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# A persistent wine server and the wine services start outside any pipe of
# ctest's, which would wait for ever on the pipe they inherit; after that a
# test starts in milliseconds.
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1
ctest --test-dir "$build_dir" -j "${JOBS:-$(nproc)}" --output-on-failure -L unit --timeout 300
