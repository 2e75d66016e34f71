#!/usr/bin/env bash
# Installs the mingw-w64 toolchain and wine, then builds the Windows
# build's dependencies from Debian's source packages into a cache outside
# the clone: OpenSSL's libcrypto, net-snmp's libsnmp, pugixml and
# GoogleTest, all static. A stamp holding the source versions skips the
# work when nothing changed.
#
# Environment: V2COMS_WIN_DEPS, the cache (default /var/cache/v2coms-win-deps).
# The machine's own apt sources are never changed: the source packages come
# through a private apt configuration inside the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

cache=${V2COMS_WIN_DEPS:-/var/cache/v2coms-win-deps}
jobs=$(nproc)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The toolchain and wine, without their recommendations.
wanted=(g++-mingw-w64-x86-64-posix wine64 dpkg-dev)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "win_deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

$SUDO mkdir -p "$cache"
$SUDO chown "$(id -u):$(id -g)" "$cache"
apt_dir=$cache/apt
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# The system's own entries, as source entries.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  sed 's/^Types: deb$/Types: deb-src/' "$f" >"$apt_dir/sources/$(basename "$f")"
done
if [ -s /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/sources/system.list"
fi
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update -qq

# The newest source version of each package, as apt would fetch it.
source_version() {
  apt-cache "${apt_opts[@]}" showsrc "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -1
}
versions="openssl=$(source_version openssl) net-snmp=$(source_version net-snmp) pugixml=$(source_version pugixml)"
versions="$versions googletest=$(dpkg-query -W -f='${Version}' googletest) toolchain=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
stamp=$cache/stamp
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$versions" ]; then
  echo "win_deps: cache up to date ($cache)"
  exit 0
fi

echo "win_deps: building $versions"
rm -rf "$cache/src" "$cache/prefix"
mkdir -p "$cache/src" "$cache/prefix/lib" "$cache/prefix/include"
prefix=$cache/prefix
cd "$cache/src"
apt-get "${apt_opts[@]}" source -qq openssl net-snmp pugixml >source.log 2>&1 || {
  cat source.log
  exit 1
}

# libcrypto (and libssl, which net-snmp's configure looks for).
(
  cd openssl-*/
  ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- no-shared no-tests \
    --prefix="$prefix" --libdir=lib >configure.log
  make -j "$jobs" build_libs >build.log
  make install_dev >install.log
)

# libsnmp alone, with its callback transport and USM over libcrypto.
(
  cd net-snmp-*/
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig OPENSSL_LIBS="-L$prefix/lib -lcrypto -lws2_32 -lgdi32 -lcrypt32" \
    ./configure --host=x86_64-w64-mingw32 --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
    --prefix="$prefix" --disable-agent --disable-applications --disable-manuals --disable-scripts \
    --disable-mibs --disable-mib-loading --without-perl-modules --disable-embedded-perl \
    --without-python-modules --with-defaults --with-openssl="$prefix" --disable-shared --enable-static \
    --with-default-snmp-version=3 --with-sys-contact=unknown --with-sys-location=unknown \
    --with-logfile=none --with-persistent-directory=C:/ProgramData/v2coms/snmp --without-rpm \
    --without-pcre CC=x86_64-w64-mingw32-gcc-posix >configure.log
  make -j "$jobs" -C snmplib >build.log
  make -C snmplib install >install.log
  make installheaders >headers.log
)

# pugixml: one source file.
(
  cd pugixml-*/
  x86_64-w64-mingw32-g++-posix -O2 -std=c++17 -c src/pugixml.cpp -o pugixml.o
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libpugixml.a" pugixml.o
  cp src/pugixml.hpp src/pugiconfig.hpp "$prefix/include/"
)

# GoogleTest and GoogleMock from Debian's own copy of the sources.
cmake -S /usr/src/googletest -B "$cache/src/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -Dgtest_disable_pthreads=OFF >"$cache/src/googletest.log"
ninja -C "$cache/src/googletest" -j "$jobs" install >>"$cache/src/googletest.log"

echo "$versions" >"$stamp"
echo "win_deps: built into $prefix"
