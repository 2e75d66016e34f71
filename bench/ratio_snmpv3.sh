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
. "$(dirname "$0")/private_snmpd.sh"
private_snmpd_prepare snmpv3 127.0.9

# Credentials of this run only: random, never in a file outside $RUN.
secret() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }
USER_NAME=v2bench
AUTH=$(secret)
PRIV=$(secret)
COUNTERS=counters$(secret)

mkdir -p "$RUN/registry" "$RUN/lock" "$RUN/data"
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
private_snmpd_start
private_snmpd_wait "$COUNTERS"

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
