#!/usr/bin/env bash
# What a Windows build ships, as x86_64-w64-mingw32-objdump -p shows it:
# v2utilZY.dll and v2comsZY.dll export the library's classes, and the
# three binaries import nothing but DLLs of Windows itself and each other
# (no MinGW runtime DLL such as libstdc++-6.dll or libwinpthread-1.dll).
#
#   scripts/check_windows_binaries.sh [DIR]     DIR: the build (build-win)
set -euo pipefail
bin=${1:-build-win}/bin
objdump=x86_64-w64-mingw32-objdump
# The system DLLs the Windows backend is written against.
system_dlls=" advapi32.dll bcrypt.dll crypt32.dll iphlpapi.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll "
system_dlls+=" setupapi.dll shell32.dll user32.dll winhttp.dll winspool.drv ws2_32.dll "
ours=" v2utilzy.dll v2comszy.dll "
failed=0
for file in v2utilZY.dll v2comsZY.dll v2coms.exe; do
  [ -f "$bin/$file" ] || { echo "check_windows_binaries: no $bin/$file" >&2; exit 2; }
  for dll in $("$objdump" -p "$bin/$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$system_dlls$ours" in
      *" $dll "*) ;;
      *) echo "check_windows_binaries: $file imports $dll, which is neither Windows' nor ours" >&2; failed=1 ;;
    esac
  done
done
# Each DLL exports its classes: a few names every caller needs.
exports() { "$objdump" -p "$bin/$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p'; }
for pair in v2utilZY.dll:CVString v2utilZY.dll:RegistryKey v2utilZY.dll:VMutex \
  v2comsZY.dll:CSNMPTransaction v2comsZY.dll:5VHttp v2comsZY.dll:DeviceDiscovery; do
  dll=${pair%%:*} name=${pair#*:}
  if ! grep -q "$name" <<<"$(exports "$dll")"; then
    echo "check_windows_binaries: $dll exports nothing of $name" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "check_windows_binaries: ok ($(exports v2utilZY.dll | grep -c '^\s*\[') exports in v2utilZY.dll," \
  "$(exports v2comsZY.dll | grep -c '^\s*\[') in v2comsZY.dll; imports only system DLLs and ours)"
