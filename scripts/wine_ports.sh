#!/usr/bin/env bash
# The Windows build's printer ports under wine. Wine's spooler lists only
# its local ports (LPT1:, FILE: ...), so this run's own wine prefix gets
# the stand-in Standard TCP/IP Port monitor that the Windows build makes
# (tcpmon.dll, tests/winports/fake_tcpmon.cpp), installed into the
# prefix's system folder and registered with the spooler. Then:
#   - win_ports_tests, whose cases write the monitor's ports themselves; the
#     printers behind them are two snmpsim agents on one /24 of loopback
#     addresses serving our printer data file discovery_port.snmprec;
#   - v2coms.exe ports and --json ports, over ports this script writes.
# Nothing is sent off loopback. Needs root (the agents listen on port 161)
# and snmpsim.
#
#   scripts/wine_ports.sh [DIR]        DIR: the Windows build (build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(cd "${1:-build-win}" && pwd)
tests=$build_dir/bin/win_ports_tests.exe
exe=$build_dir/bin/v2coms.exe
dll=$build_dir/tests/winports/tcpmon.dll
for f in "$tests" "$exe" "$dll"; do
  [ -f "$f" ] || { echo "no $f: run scripts/build_windows.sh first" >&2; exit 2; }
done
command -v snmpsimd >/dev/null || { echo "snmpsim is not installed (package snmpsim)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "the agents listen on port 161: run as root" >&2; exit 2; }

RUN=$(mktemp -d "${TMPDIR:-/tmp}/v2coms-wine-ports-XXXXXX")
SIM_PID=
cleanup() {
  [ -z "$SIM_PID" ] || kill "$SIM_PID" 2>/dev/null || true
  WINEPREFIX=$RUN/wine /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$RUN"
}
trap cleanup EXIT INT TERM

# Two agents on free addresses of 127.0.12.0/24 (no other test uses it),
# serving the port printer's data; the community is the file's name.
# snmpsim binds as root, then runs as nobody.
AGENTS=()
for n in $(seq 10 249); do
  ss -Hlun "src 127.0.12.$n:161" 2>/dev/null | grep -q . || AGENTS+=("127.0.12.$n")
  [ "${#AGENTS[@]}" -lt 2 ] || break
done
[ "${#AGENTS[@]}" -eq 2 ] || { echo "no two free addresses in 127.0.12.10-249" >&2; exit 1; }
COMMUNITY=port
mkdir -p "$RUN/sim/data" "$RUN/sim/cache"
cp tests/fixtures/printers/discovery_port.snmprec "$RUN/sim/data/$COMMUNITY.snmprec"
chown -R nobody:nogroup "$RUN/sim"
chmod o+x "$RUN"
snmpsimd --data-dir="$RUN/sim/data" --cache-dir="$RUN/sim/cache" \
  --agent-udpv4-endpoint="${AGENTS[0]}:161" --agent-udpv4-endpoint="${AGENTS[1]}:161" \
  --process-user=nobody --process-group=nogroup --logging-method=null </dev/null >"$RUN/sim.log" 2>&1 &
SIM_PID=$!

# The prefix, while snmpsim starts. A persistent wine server keeps the
# registry between the programs below.
mkdir "$RUN/wine"
export WINEPREFIX=$RUN/wine WINEARCH=win64 WINEDEBUG=-all
wine() { /usr/lib/wine/wine64 "$@" </dev/null; }
# A program's output without the carriage returns of wine's console.
wine_text() { wine "$@" 2>&1 | tr -d '\r'; }
/usr/lib/wine/wineserver -p
wine wineboot -i >/dev/null 2>&1

# The monitor: its DLL in the system folder, its key with Driver naming
# it. Wine's spooler (localspl) runs inside each program and loads the
# registered monitors when it first lists ports, so no spooler service
# has to restart, as Windows' would; the key lives in the running wine
# server, which every later program asks.
monitor_key='HKLM\System\CurrentControlSet\Control\Print\Monitors\Standard TCP/IP Port'
cp "$dll" "$WINEPREFIX/drive_c/windows/system32/tcpmon.dll"
wine reg add "$monitor_key" /v Driver /d tcpmon.dll /f >/dev/null

for agent in "${AGENTS[@]}"; do
  for _ in $(seq 1 50); do
    snmpget -v1 -c "$COMMUNITY" -t 0.5 -r 0 -Oqv "$agent" 1.3.6.1.2.1.1.2.0 >/dev/null 2>&1 && break
    sleep 0.2
  done
done

failed=0
check() {  # NAME COMMAND...: runs the command, says ok or FAILED
  local name=$1
  shift
  if "$@"; then echo "wine ports: $name: ok"; else echo "wine ports: $name: FAILED" >&2; failed=1; fi
}

port_tests() {
  V2COMS_WINPORTS_AGENTS="${AGENTS[0]},${AGENTS[1]}" V2COMS_WINPORTS_COMMUNITY=$COMMUNITY \
    wine_text "$tests" >"$RUN/tests.txt" && ! grep -q '^\[  SKIPPED \]' "$RUN/tests.txt"
}
check "win_ports_tests (agents on ${AGENTS[0]} and ${AGENTS[1]})" port_tests
grep -E '^\[ +(OK|FAILED|SKIPPED) +\]|Failure|Expected|Which is|Value of|Actual' "$RUN/tests.txt" | sed 's/^/  /'

# v2coms.exe ports over a raw port by address and an LPR port by name,
# beside wine's local ports.
add_port() {  # NAME PROTOCOL HOSTNAME IPADDRESS PORTNUMBER QUEUE
  local key="$monitor_key\\Ports\\$1"
  wine reg add "$key" /v Protocol /t REG_DWORD /d "$2" /f >/dev/null
  wine reg add "$key" /v Version /t REG_DWORD /d 1 /f >/dev/null
  wine reg add "$key" /v HostName /d "$3" /f >/dev/null
  wine reg add "$key" /v IPAddress /d "$4" /f >/dev/null
  wine reg add "$key" /v PortNumber /t REG_DWORD /d "$5" /f >/dev/null
  wine reg add "$key" /v Queue /d "$6" /f >/dev/null
}
add_port office 1 "" 127.0.0.1 9100 ""
add_port labels 2 printer.example.test "" 515 PASSTHRU
ports_table() {
  wine_text "$exe" ports >"$RUN/ports.txt" &&
    grep -Eq '^QUEUE +URI +HOST' "$RUN/ports.txt" &&
    grep -Eq '^office +socket://127\.0\.0\.1:9100 +127\.0\.0\.1$' "$RUN/ports.txt" &&
    grep -Eq '^labels +lpd://printer\.example\.test/PASSTHRU +printer\.example\.test$' "$RUN/ports.txt" &&
    grep -Eq '^LPT1: +-$' "$RUN/ports.txt"
}
ports_json() {
  wine_text "$exe" --json ports >"$RUN/ports.json" &&
    grep -Fq '{"queue":"office","uri":"socket://127.0.0.1:9100","host":"127.0.0.1"}' "$RUN/ports.json" &&
    grep -Fq '{"queue":"labels","uri":"lpd://printer.example.test/PASSTHRU","host":"printer.example.test"}' \
      "$RUN/ports.json" &&
    grep -Fq '{"queue":"LPT1:","uri":"","host":null}' "$RUN/ports.json"
}
check "v2coms ports lists the queues, URIs and hosts" ports_table
sed 's/^/  /' "$RUN/ports.txt"
check "v2coms --json ports" ports_json
exit "$failed"
