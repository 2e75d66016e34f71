#!/usr/bin/env bash
# The interface of the two shared libraries as the symbols they export,
# against the lists checked in beside this script
# (scripts/exported_symbols/lib<name>.txt, demangled, sorted).
#
#   scripts/exported_symbols.sh check [BUILD_DIR]    differences, exit 1 when there are any
#   scripts/exported_symbols.sh update [BUILD_DIR]   rewrite the lists from the build
#
# BUILD_DIR defaults to build. Counted are the symbols the dynamic symbol
# table defines, but not weak functions and nothing of namespace std:
# those are template and inline instantiations that come and go with the
# compiler's inlining, not part of the interface.
set -euo pipefail
mode=${1:?usage: exported_symbols.sh check|update [BUILD_DIR]}
build=${2:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
lists="$root/scripts/exported_symbols"

exported() {
  nm -D --defined-only -C "$1" |
    awk '$2 != "W" { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
    grep -Ev '^((typeinfo|typeinfo name|vtable|VTT|construction vtable for [^ ]*) for )?std::' |
    LC_ALL=C sort -u
}

status=0
for name in v2comsZY v2utilZY; do
  library="$build/lib/lib$name.so"
  if [ ! -f "$library" ]; then
    echo "exported_symbols: no $library (build the libraries first)" >&2
    exit 2
  fi
  list="$lists/lib$name.txt"
  case "$mode" in
    update)
      exported "$library" >"$list"
      echo "exported_symbols: $list: $(wc -l <"$list") symbols"
      ;;
    check)
      if ! difference=$(diff -u --label "checked in: $list" --label "exported by: $library" "$list" \
          <(exported "$library")); then
        echo "$difference"
        echo "lib$name.so does not export what scripts/exported_symbols/lib$name.txt lists;" \
          "after a deliberate change of the interface run scripts/exported_symbols.sh update $build"
        status=1
      fi
      ;;
    *)
      echo "usage: exported_symbols.sh check|update [BUILD_DIR]" >&2
      exit 2
      ;;
  esac
done
exit $status
