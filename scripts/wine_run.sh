#!/usr/bin/env bash
# Runs a Windows program under wine64: the emulator of the Windows build's
# tests. Under load wine now and then fails to start a program at all: it
# exits with status 1 having printed nothing (about once in 500 starts at
# 13 at a time). The program's output is held until it ends, and such a
# start, and only such a start, is made once more and said so on standard
# error; a program that ran and failed fails as it did.
set -uo pipefail
output=$(mktemp "${TMPDIR:-/tmp}/v2coms-wine-run-XXXXXX")
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
  /usr/lib/wine/wine64 "$@" >"$output" 2>&1
  status=$?
  if [ "$status" -ne 1 ] || [ -s "$output" ] || [ "$attempt" -eq 2 ]; then break; fi
  echo "wine_run: wine exited with status 1 before $1 printed anything; starting it once more" >&2
done
cat "$output"
exit "$status"
