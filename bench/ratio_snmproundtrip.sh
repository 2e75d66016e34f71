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
. "$(dirname "$0")/private_snmpd.sh"
private_snmpd_prepare snmpd 127.0.3
cat >"$RUN/snmpd.conf" <<EOF
rocommunity  public   127.0.0.0/8
dontLogTCPWrappersConnects yes
EOF
private_snmpd_start
private_snmpd_wait public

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
