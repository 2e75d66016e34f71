#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, seeded from
# fuzz/corpus/<parser>/. Fails when a target finds a crash.
set -euo pipefail
build=${1:?fuzz build directory}
seconds=${2:-15}
root=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$root/$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
shopt -s nullglob
for target in "$root/$build"/bin/fuzz_*; do
  name=$(basename "$target")
  parser=${name#fuzz_}
  work=$(mktemp -d)
  if [ -d "$root/fuzz/corpus/$parser" ]; then
    cp -r "$root/fuzz/corpus/$parser/." "$work/"
  fi
  if "$target" "$work" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$artifacts/$name-" -print_final_stats=0 >"$artifacts/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -c . "$artifacts/$name.log") log lines)"
  else
    echo "fuzz: $name FAILED; last lines of its log:"
    tail -n 30 "$artifacts/$name.log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
