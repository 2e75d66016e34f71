#!/usr/bin/env bash
# The Debian packages as a user gets them (run as root; scripts/test.sh runs
# it): builds them (scripts/package.sh), checks them with lintian (only its
# licence and copyright complaints may remain), checks the packaged
# .note.dlopen notes against the code and the packages' Depends and
# Recommends, looks for build paths in every packaged file, builds the
# libraries again from a copy of the sources in another folder and compares
# the bytes, installs the packages with apt-get, runs the installed program
# and two consumers (pkg-config, CMake package), then purges the packages
# and checks that none of their files is left.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${PACKAGE_BUILD_DIR:-build-package}
packages=(libv2utilzy0 libv2comszy0 libv2comszy-dev v2coms)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_packages: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# Packages left installed by an interrupted run would hide what this one
# installs.
for pkg in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q installed; then
    fail "$pkg is installed already; remove it first (apt-get purge ${packages[*]})"
  fi
done

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH
step "build the packages"
PACKAGE_BUILD_DIR=$build bash scripts/package.sh
mapfile -t debs < <(ls dist/*.deb)
[ "${#debs[@]}" -eq "${#packages[@]}" ] || fail "dist/ holds ${#debs[@]} packages, not ${#packages[@]}"

step "lintian"
lintian --fail-on none --no-tag-display-limit "${debs[@]}" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian"; fail "lintian could not check the packages"; }
if grep -E '^[EW]: ' "$work/lintian" | grep -vE '^[EW]: [^ ]+: [a-z0-9-]*(copyright|licen[cs]e)[a-z0-9-]*( |$)'; then
  fail "lintian: the errors and warnings above are not about the licence or copyright"
fi

step "files of the packages: no build path, dlopen notes, Depends"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
# The packaged files, and those cmake --install copies unstripped.
DESTDIR=$work/all cmake --install "$build" >/dev/null
if grep -rlF -e "$source_dir" -e "$(cd "$build" && pwd)" "$work/root" "$work/all"; then
  fail "the installed files above hold a build path"
fi
util_library=$(find "$work/root" -name 'libv2utilZY.so.*.*' -type f)
cmake -DLIBRARY="$util_library" -DSOURCE_DIR="$source_dir" -P cmake/CheckDlopenNotes.cmake >"$work/notes"
util_deb=$(ls dist/libv2utilzy0_*.deb)
relations="$(dpkg-deb -f "$util_deb" Depends), $(dpkg-deb -f "$util_deb" Recommends), $(dpkg-deb -f "$util_deb" Suggests)"
while read -r _ soname priority; do
  soname=${soname%:}
  owner=$(dpkg-query -S "*/$soname" | grep -E ": (/usr)?/lib/([^/]+/)?${soname//./\\.}$" | head -1 | cut -d: -f1)
  field=$(case $priority in required) echo Depends ;; recommended) echo Recommends ;; *) echo Suggests ;; esac)
  dpkg-deb -f "$util_deb" "$field" | tr ',' '\n' | grep -qE "^ *$owner( |$)" ||
    fail "$soname ($priority) is opened at run time but $owner is not in the $field of libv2utilzy0: $relations"
done < <(grep -E '^-- lib[^ ]+: (required|recommended|suggested)$' "$work/notes")

# Everything the build installs is in one of the packages: a file installed
# without a component of cmake/V2Install.cmake would be in none.
(cd "$work/all" && find . ! -type d | sort) >"$work/all.list"
# The packages hold the manual pages compressed (cmake/V2PackageManPages.cmake).
(cd "$work/root" && find . ! -type d | sed '/\/share\/man\//s/\.gz$//' | sort) >"$work/packaged.list"
if ! diff "$work/all.list" "$work/packaged.list" >"$work/unpackaged"; then
  grep '^<' "$work/unpackaged" || true
  grep -q '^<' "$work/unpackaged" && fail "the files above are installed but in no package (give them a COMPONENT)"
fi

step "reproducible: the libraries again, from a copy of the sources in another folder"
mkdir -p "$work/elsewhere"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
  if [ -e "$file" ]; then cp --parents -P -t "$work/elsewhere" "$file"; fi
done
CCACHE_DISABLE=1 PACKAGE_BUILD_DIR=other-build bash "$work/elsewhere/scripts/package.sh" >/dev/null
for built in "$build"/lib/libv2*ZY.so.*.*.*; do
  library=$(basename "$built")
  cmp "$built" "$work/elsewhere/other-build/lib/$library" ||
    fail "$library differs between builds in $source_dir/$build and $work/elsewhere/other-build"
done
for deb in "${debs[@]}"; do
  mkdir -p "$work/first" "$work/second"
  dpkg-deb -x "$deb" "$work/first/$(basename "$deb")"
  dpkg-deb -x "$work/elsewhere/$deb" "$work/second/$(basename "$deb")"
done
diff -r --no-dereference "$work/first" "$work/second" || fail "the packaged files differ between the two builds"

step "apt-get install ./dist/*.deb"
purge() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${packages[@]}" >/dev/null; }
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 "${debs[@]/#/./}" >/dev/null ||
  fail "apt-get install failed"
trap 'purge || true; rm -rf "$work"' EXIT
for pkg in "${packages[@]}"; do dpkg -L "$pkg"; done | sort -u >"$work/installed"
ldconfig -p | grep -q 'libv2utilZY.so.0 ' || fail "the ldconfig trigger did not register libv2utilZY.so.0"

# The program and the consumers keep their state in the work folder.
export V2COMS_SETTINGS=$work/settings.conf V2COMS_REGISTRY_DIR=$work/registry V2COMS_RUN_DIR=$work/run \
  XDG_DATA_HOME=$work/data
mkdir -p "$V2COMS_REGISTRY_DIR" "$V2COMS_RUN_DIR" "$XDG_DATA_HOME"
: >"$V2COMS_SETTINGS"
ldd /usr/bin/v2coms | grep -qE '=> (/usr)?/lib/[^ ]*/libv2comsZY.so.0 ' || fail "/usr/bin/v2coms does not load the installed library"
/usr/bin/v2coms --version || fail "v2coms --version failed"
/usr/bin/v2coms interfaces >"$work/interfaces" || fail "v2coms interfaces failed"

step "a consumer built with pkg-config --cflags --libs v2comsZY"
{
  # Every public header, with the standard the packages promise (C++17).
  for header in /usr/include/v2util/*.h /usr/include/v2coms/*.h; do echo "#include <${header#/usr/include/}>"; done
  cat <<'EOF'
#include <cstdio>
int main() {
  const CVString broadcast = CIPAddress::CreateBroadcastOrMulticast(u"192.168.5.7", u"255.255.255.0");
  const std::string text = v2util::Narrow(broadcast.GetString());
  std::printf("%s\n", text.c_str());
  return text == "192.168.5.255" ? 0 : 1;
}
EOF
} >"$work/consumer.cpp"
# shellcheck disable=SC2046 # pkg-config's words are the compiler's options
g++ -std=c++17 -o "$work/consumer" "$work/consumer.cpp" $(pkg-config --cflags --libs v2comsZY) ||
  fail "the pkg-config consumer does not build"
"$work/consumer" || fail "the pkg-config consumer failed"

step "the .pc files relocated: pkg-config finds a tree moved elsewhere"
pcdir=$(dirname "$(find "$work/root" -name v2comsZY.pc)")
read -r moved < <(PKG_CONFIG_PATH=$pcdir pkg-config --cflags v2comsZY)
[ "$(realpath -m "${moved#-I}")" = "$work/root/usr/include" ] || fail "relocated pkg-config gives $moved"

step "a consumer of the CMake package"
mkdir -p "$work/cmake-consumer"
cp "$work/consumer.cpp" "$work/cmake-consumer/consumer.cpp"
cat >"$work/cmake-consumer/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
find_package(v2comsZY 0.1 REQUIRED)
add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE v2comsZY::v2comsZY)
EOF
cmake -S "$work/cmake-consumer" -B "$work/cmake-consumer/build" -G Ninja >/dev/null &&
  ninja -C "$work/cmake-consumer/build" >/dev/null || fail "the CMake consumer does not build"
"$work/cmake-consumer/build/consumer" >/dev/null || fail "the CMake consumer failed"

step "apt-get purge leaves no file behind"
purge || fail "apt-get purge failed"
trap 'rm -rf "$work"' EXIT
left=0
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder stays only while another package owns it.
    if ! dpkg-query -S "$path" >/dev/null 2>&1; then echo "left behind: $path/"; left=1; fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path"; left=1
  fi
done <"$work/installed"
[ $left -eq 0 ] || fail "files of the purged packages are left"
ldconfig -p | grep -q 'libv2utilZY.so.0 ' && fail "ldconfig still lists libv2utilZY.so.0 after the purge"
echo "check_packages: ok"
