#!/bin/sh
# Starts a private snmpd with one SNMPv3 user (authPriv, SHA, DES) on a
# loopback address and runs snmpv3_bench against it: sequential gets of
# sysObjectID.0 through CSNMPTransaction (a session per exchange), through
# the bare adapter, and through net-snmp's synchronous API with one
# long-lived session; prints the rates and the ratios, then stops the agent.
# Needs root (port 161) and the packages snmpd and libsnmp-dev.
#
#   bench/ratio_snmpv3.sh [BUILD_DIR] [benchmark flags...]
set -eu

BUILD=${1:-build}
[ $# -gt 0 ] && shift
BENCH=$BUILD/bin/snmpv3_bench
[ -x "$BENCH" ] || { echo "no $BENCH: build the target snmpv3_bench first" >&2; exit 2; }
SNMPD=$(command -v snmpd || echo /usr/sbin/snmpd)
[ -x "$SNMPD" ] || { echo "snmpd is not installed (package snmpd)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "the agent listens on port 161: run as root" >&2; exit 2; }

RUN=$(mktemp -d "${TMPDIR:-/tmp}/v2coms-bench-snmpv3-XXXXXX")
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

# A free address of 127.0.9.200-249 (nothing bound to its port 161).
ADDRESS=
for n in $(seq 200 249); do
  if ! ss -Hlun "src 127.0.9.$n:161" 2>/dev/null | grep -q .; then ADDRESS=127.0.9.$n; break; fi
done
[ -n "$ADDRESS" ] || { echo "no free address in 127.0.9.200-249" >&2; exit 1; }

# Credentials of this run only: random, never in a file outside $RUN.
secret() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }
USER_NAME=v2bench
AUTH=$(secret)
PRIV=$(secret)
COUNTERS=counters$(secret)

mkdir -p "$RUN/persist" "$RUN/tools/cert_indexes" "$RUN/registry" "$RUN/lock" "$RUN/data"
cat >"$RUN/snmpd.conf" <<CONF
rocommunity $COUNTERS 127.0.0.0/8
rouser $USER_NAME priv
dontLogTCPWrappersConnects yes
CONF
cat >"$RUN/persist/snmpd.conf" <<CONF
createUser $USER_NAME SHA "$AUTH" DES "$PRIV"
CONF
cat >"$RUN/settings.conf" <<CONF
snmpv3.user = $USER_NAME
snmpv3.auth_passphrase = $AUTH
snmpv3.priv_passphrase = $PRIV
CONF
chmod 600 "$RUN/snmpd.conf" "$RUN/persist/snmpd.conf" "$RUN/settings.conf"
MIBS="" SNMP_PERSISTENT_DIR="$RUN/persist" "$SNMPD" -f -Lf "$RUN/snmpd.log" -C \
  -c "$RUN/snmpd.conf,$RUN/persist/snmpd.conf" -p "$RUN/snmpd.pid" -I -smux "udp:$ADDRESS:161" &
PID=$!

ready=
for _ in $(seq 1 50); do
  if MIBS="" SNMP_PERSISTENT_DIR="$RUN/tools" snmpget -v1 -c "$COUNTERS" -t 0.2 -r 0 "$ADDRESS" \
    1.3.6.1.2.1.1.2.0 >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.2
done
[ -n "$ready" ] || { echo "snmpd on $ADDRESS did not answer:" >&2; cat "$RUN/snmpd.log" >&2; exit 1; }

echo "== SNMPv3 authPriv (SHA/DES) gets of sysObjectID.0 against snmpd on $ADDRESS"
V2COMS_BENCH_AGENT=$ADDRESS V2COMS_SETTINGS="$RUN/settings.conf" V2COMS_REGISTRY_DIR="$RUN/registry" \
  V2COMS_RUN_DIR="$RUN/lock" XDG_DATA_HOME="$RUN/data" \
  ${BENCH_WRAPPER:-} "$BENCH" --benchmark_format=json --benchmark_out="$RUN/result.json" --benchmark_out_format=json "$@" >/dev/null

python3 - "$RUN/result.json" <<'PY'
import json, sys
# With --benchmark_repetitions the median counts; otherwise the one run.
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b.get("run_name", b["name"]).split("/")[0]
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    if b.get("run_type") == "aggregate" or name not in runs:
        runs[name] = b
def rate(name):
    b = runs.get(name)
    return b.get("items_per_second", 0.0) if b and not b.get("error_occurred") else 0.0
ours, adapter, netsnmp = rate("BM_Transaction"), rate("BM_Adapter"), rate("BM_NetSnmpOneSession")
print(f"CSNMPTransaction (session per exchange): {ours:10.0f} gets/s")
print(f"CVmrSNMPV3 alone (session per exchange): {adapter:10.0f} gets/s")
print(f"net-snmp, one long-lived session:        {netsnmp:10.0f} gets/s")
if netsnmp > 0:
    print(f"ratio CSNMPTransaction / net-snmp: {ours / netsnmp:.2f}")
    print(f"ratio CVmrSNMPV3 / net-snmp:       {adapter / netsnmp:.2f}")
PY
