#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, seeded from
# fuzz/corpus/<parser>/. Fails when a target crashes, leaks, runs out of
# time or memory, or does something undefined, and says which.
#   run_fuzz.sh BUILD [SECONDS] [TARGET...]
# TARGET: paths of fuzz programs to run instead of BUILD/bin/fuzz_* (the
# runner's self-test gives one that does something undefined on purpose).
set -euo pipefail
build=${1:?fuzz build directory}
seconds=${2:-15}
shift $(($# < 2 ? $# : 2))
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# An UndefinedBehaviorSanitizer report stops the target like a crash,
# whatever its build allowed; these come last so that they win over
# options of the caller's.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}halt_on_error=1"

# The first line of a failed target's log that names what went wrong.
cause_of() {
  local log=$1 line
  if line=$(grep -m1 'runtime error:' "$log"); then
    echo "undefined behaviour at $(sed -E 's#^[^ ]*/##' <<<"$line")"
  elif line=$(grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer):' "$log"); then
    echo "${line#*ERROR: }"
  else
    echo "it exited with status $2 (no sanitizer report)"
  fi
}

shopt -s nullglob
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("$build"/bin/fuzz_*); fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets in $build/bin (build them first)"
  exit 1
fi

# One target: its verdict goes to $artifacts/NAME.verdict, printed in the
# targets' order once all have run.
run_target() {
  local target=$1 name parser log work rc=0
  name=$(basename "$target")
  parser=${name#fuzz_}
  log="$artifacts/$name.log"
  work=$(mktemp -d)
  if [ -d "$root/fuzz/corpus/$parser" ]; then
    cp -r "$root/fuzz/corpus/$parser/." "$work/"
  fi
  "$target" "$work" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$artifacts/$name-" -print_final_stats=0 >"$log" 2>&1 || rc=$?
  if [ $rc -eq 0 ]; then
    echo "fuzz: $name ok ($(grep -c . "$log") log lines)" >"$artifacts/$name.verdict"
  else
    {
      echo "fuzz: $name FAILED: $(cause_of "$log" $rc); last lines of its log ($log):"
      tail -n 30 "$log"
    } >"$artifacts/$name.verdict"
  fi
  rm -rf "$work"
  return $rc
}

# Each libFuzzer run is one process on one core, so the targets run side by
# side, FUZZ_JOBS at a time (default: one per core).
parallel=${FUZZ_JOBS:-$(nproc)}
status=0
for target in "${targets[@]}"; do
  rm -f "$artifacts/$(basename "$target").verdict"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$target" &
done
wait
for target in "${targets[@]}"; do
  verdict="$artifacts/$(basename "$target").verdict"
  if [ -f "$verdict" ]; then
    cat "$verdict"
    head -n 1 "$verdict" | grep -q "^fuzz: [^ ]* ok " || status=1
  else
    echo "fuzz: $(basename "$target") FAILED: the runner left no verdict"
    status=1
  fi
done
exit $status
