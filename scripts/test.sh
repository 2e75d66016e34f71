#!/usr/bin/env bash
# The whole test suite: source checks, the fuzz targets for a bounded time,
# the sanitizer builds, the full suite (unit, real peers, namespaces), the
# Windows build with its unit tests and peer checks under wine, then the
# Debian packages (built, checked with lintian, installed, purged).
# Environment: FUZZ_SECONDS (per target, default 15), SKIP_SANITIZERS=1,
# SKIP_FUZZ=1, SKIP_WINDOWS=1, SKIP_PACKAGES=1 for a quick local run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The peer and namespace tests mostly wait on their peers and time-outs,
# not on the CPU, so the suites run at least six at a time even on two
# cores (the same CPU time per test, a third of the wall time there).
test_jobs=$((jobs < 6 ? 6 : jobs))
fuzz_seconds=${FUZZ_SECONDS:-15}
started=$SECONDS
stage() { echo "== $* ($((SECONDS - started)) s so far)"; }

stage "source checks"
bash scripts/check_sources.sh

if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  stage "fuzz targets (${fuzz_seconds}s each)"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DV2COMS_FUZZ=ON >/dev/null
  # Only the fuzz targets (and the libraries under them), with the runner's
  # self-test target.
  ninja -C build-fuzz -j "$jobs" $(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): phony$/\1/p')
  bash scripts/run_fuzz.sh build-fuzz "$fuzz_seconds"

  stage "fuzz runner self-test (undefined behaviour must fail the run)"
  selftest_log=$(mktemp)
  if bash scripts/run_fuzz.sh build-fuzz 5 build-fuzz/selftest/fuzz_runner_selftest >"$selftest_log" 2>&1; then
    echo "fuzz runner self-test FAILED: a target with undefined behaviour passed the runner"
    cat "$selftest_log"; exit 1
  fi
  if ! grep -q 'FAILED: undefined behaviour at fuzz_runner_selftest.cpp' "$selftest_log"; then
    echo "fuzz runner self-test FAILED: the runner failed, but not for the undefined behaviour:"
    cat "$selftest_log"; exit 1
  fi
  echo "fuzz runner self-test: ok ($(head -n 1 "$selftest_log" | cut -c1-160))"
  rm -f "$selftest_log"
fi

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  stage "AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DV2COMS_SANITIZE=ON -DV2COMS_WERROR=ON \
    -DV2COMS_BENCH=OFF >/dev/null
  ninja -C build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$test_jobs" --output-on-failure -L 'unit|peer' --timeout 300

  stage "ThreadSanitizer (threaded components)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DV2COMS_TSAN=ON -DV2COMS_WERROR=ON \
    -DV2COMS_BENCH=OFF >/dev/null
  # The threaded components' unit programs and the helpers they start.
  ninja -C build-tsan -j "$jobs" platform_tests util_tests commdll_tests mutex_holder registry_writer
  tsan_options="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
  TSAN_OPTIONS=$tsan_options \
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L unit --timeout 300 \
    -R 'Thread|Event|Mutex|CriticalResource|ErrorMap|Registry|Discovery|VHttp'
  # The DNS-SD namespace suite (every discovery method at once among them)
  # with sanitised programs: the engine, the probe and v2coms as this build
  # made them. Needs root; it skips itself otherwise.
  ninja -C build-tsan -j "$jobs" netns_tests discovery_probe discovery_agent v2coms
  TSAN_OPTIONS=$tsan_options \
    ctest --test-dir build-tsan -j "$test_jobs" --output-on-failure -L netns --timeout 300 -R 'DiscoveryDnssd'
fi

stage "full suite"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DV2COMS_WERROR=ON >/dev/null
ninja -C build -j "$jobs"
ctest --test-dir build -j "$test_jobs" --output-on-failure --timeout 300

if [ "${SKIP_WINDOWS:-0}" != 1 ]; then
  stage "Windows build (mingw-w64) and its unit tests under wine"
  bash scripts/build_windows.sh build-win
  bash scripts/check_windows_binaries.sh build-win
  bash scripts/wine_tests.sh build-win
  # v2coms.exe against snmpd and nginx on loopback (needs root for port 161).
  if [ "$(id -u)" -eq 0 ]; then bash scripts/wine_peers.sh build-win; fi
  # The spooler's TCP/IP ports through a stand-in port monitor, their
  # printers served by snmpsim on loopback (root for port 161).
  if [ "$(id -u)" -eq 0 ]; then bash scripts/wine_ports.sh build-win; fi
fi

if [ "${SKIP_PACKAGES:-0}" != 1 ]; then
  stage "Debian packages"
  # Installing and purging the packages needs root, as CI has.
  if [ "$(id -u)" -eq 0 ]; then
    PACKAGE_JOBS=$jobs bash scripts/check_packages.sh
  else
    echo "test: the package check needs root; skipped"
  fi
fi
