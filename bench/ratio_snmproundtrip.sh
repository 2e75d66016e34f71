#!/bin/sh
# Starts a private snmpd on a loopback address, runs snmproundtrip_bench
# against it (the mediator, net-snmp's synchronous API and the bare UDP
# floor, with the two ratios) and the long-walk memory check, then stops the
# agent. Needs root (port 161) and the packages snmpd and libsnmp-dev.
#
#   bench/ratio_snmproundtrip.sh [BUILD_DIR] [benchmark flags...]
set -eu

BUILD=${1:-build}
[ $# -gt 0 ] && shift
BENCH=$BUILD/bin/snmproundtrip_bench
[ -x "$BENCH" ] || { echo "no $BENCH: build the target snmproundtrip_bench first" >&2; exit 2; }
SNMPD=$(command -v snmpd || echo /usr/sbin/snmpd)
[ -x "$SNMPD" ] || { echo "snmpd is not installed (package snmpd)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "the agent listens on port 161: run as root" >&2; exit 2; }

RUN=$(mktemp -d "${TMPDIR:-/tmp}/v2coms-bench-snmpd-XXXXXX")
PID=
cleanup() {
  if [ -n "$PID" ]; then
    kill "$PID" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$PID" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$PID" 2>/dev/null || true
  fi
  rm -rf "$RUN"
}
trap cleanup EXIT INT TERM

# A free address of 127.0.3.200-249 (nothing bound to its port 161).
ADDRESS=
for n in $(seq 200 249); do
  if ! ss -Hlun "src 127.0.3.$n:161" 2>/dev/null | grep -q .; then ADDRESS=127.0.3.$n; break; fi
done
[ -n "$ADDRESS" ] || { echo "no free address in 127.0.3.200-249" >&2; exit 1; }

mkdir -p "$RUN/persist"
cat >"$RUN/snmpd.conf" <<EOF
rocommunity  public   127.0.0.0/8
dontLogTCPWrappersConnects yes
EOF
: >"$RUN/persist/snmpd.conf"
MIBS="" SNMP_PERSISTENT_DIR="$RUN/persist" "$SNMPD" -f -Lf "$RUN/snmpd.log" -C \
  -c "$RUN/snmpd.conf,$RUN/persist/snmpd.conf" -p "$RUN/snmpd.pid" -I -smux "udp:$ADDRESS:161" &
PID=$!

# Wait until it answers (at most ~10 s).
ready=
for _ in $(seq 1 50); do
  if MIBS="" SNMP_PERSISTENT_DIR="$RUN/tools" snmpget -v1 -c public -t 0.2 -r 0 "$ADDRESS" 1.3.6.1.2.1.1.2.0 \
    >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.2
done
[ -n "$ready" ] || { echo "snmpd on $ADDRESS did not answer:" >&2; cat "$RUN/snmpd.log" >&2; exit 1; }

# By default fifteen one-second repetitions of each, in random order, so
# that a change of machine load hits all three alike; the ratios use the
# medians.
if [ $# -eq 0 ]; then
  set -- --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true
fi
echo "== round trip: sequential gets of sysObjectID.0 against snmpd on $ADDRESS"
V2COMS_BENCH_AGENT=$ADDRESS "$BENCH" "$@"
echo
echo "== memory: 10,000 get-next exchanges walking snmpd's tables"
V2COMS_BENCH_AGENT=$ADDRESS "$BENCH" --memory
