#!/usr/bin/env bash
# Builds the Debian packages into dist/: libv2utilzy0, libv2comszy0,
# libv2comszy-dev and v2coms (cmake/V2Package.cmake says what each holds).
# The build uses Debian's build flags (dpkg-buildflags, all hardening) in a
# folder of its own, build-package/ or $PACKAGE_BUILD_DIR; the packages'
# dates come from the last commit, so two runs give the same files.
# DEBIAN_REVISION=N gives the packages a Debian revision (0.1.0-N); without
# it they are native (0.1.0).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PACKAGE_BUILD_DIR:-build-package}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
# CMake reads no CPPFLAGS: they go with the compiler flags, as debhelper does.
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DV2COMS_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_RPATH=ON \
  -DV2COMS_PACKAGE=ON -DV2_DEBIAN_REVISION="${DEBIAN_REVISION:-}" -DV2COMS_TESTS=OFF -DV2COMS_BENCH=OFF >/dev/null
ninja -C "$build" -j "${PACKAGE_JOBS:-$(nproc)}"

rm -rf dist "$build/cpack"
mkdir -p dist
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
mv "$build"/cpack/*.deb dist/
echo "package: $(cd dist && ls *.deb | tr '\n' ' ')"
