#!/usr/bin/env bash
# The demo bed: simulated printers in network namespaces, to try the
# v2coms program by hand without a real network.
#
#   sudo scripts/demo_bed.sh up             build it (again, if it is incomplete)
#   sudo scripts/demo_bed.sh run CMD...     run CMD inside the scanner namespace
#   sudo scripts/demo_bed.sh status         what is up
#   sudo scripts/demo_bed.sh discover [ARGS] up, `v2coms --verbose discover ARGS` in the scanner, down
#   sudo scripts/demo_bed.sh cups           up, plus a private cupsd with the v2coms backend in the scanner
#   sudo scripts/demo_bed.sh down           remove everything it built
#
# Layout: a bridge in the namespace v2demo-bridge; the scanner namespace
# v2demo-scanner (10.77.0.2/24), where `run` executes; one namespace per
# printer, each with a private snmpsim agent on UDP 161 serving one of the
# project's printer data files (tests/fixtures/printers) with the community
# "public":
#
#   v2demo-p1  10.77.0.11  printer1.demo.test  testprinter   colour laser, duplex, PCL/PCL XL/PostScript
#   v2demo-p2  10.77.0.12  printer2.demo.test  monolaser     mono laser, duplex, PCL
#   v2demo-p3  10.77.0.13  printer3.demo.test  inkjetmfp     colour inkjet; no sysLocation (a v1 four-OID GET fails)
#   v2demo-p4  10.77.0.14  printer4.demo.test  labelprinter  no hrDeviceDescr.1 (no model) and no Printer-MIB
#
# discover reports printer1 and printer2; its --verbose lines say why the
# other two are left out (identification fails on the variable each lacks).
#
# Every address lives inside these namespaces only; the scanner's hosts file
# names the printers and it has no name server. Needs root, iproute2 and
# snmpsim (Debian: iproute2 snmpsim); snmpget (snmp) is used to wait for
# the agents when it is there. Example:
#
#   sudo scripts/demo_bed.sh up
#   sudo scripts/demo_bed.sh run build/bin/v2coms interfaces
#   sudo scripts/demo_bed.sh run build/bin/v2coms ping 10.77.0.11
#   sudo scripts/demo_bed.sh down
set -euo pipefail

readonly PREFIX="v2demo"
readonly STATE="${V2DEMO_STATE:-/run/v2demo}"
readonly SUBNET_PREFIX="10.77.0"
readonly SCANNER_ADDRESS="${SUBNET_PREFIX}.2"
readonly ROOT="$(cd "$(dirname "$0")/.." && pwd)"
readonly DATA="${ROOT}/tests/fixtures/printers"
# printer number -> data file (without .snmprec)
readonly PRINTERS=(testprinter monolaser inkjetmfp labelprinter)
# Seconds to wait for all agents to answer.
readonly AGENT_WAIT=20

die() { echo "demo_bed: $*" >&2; exit 1; }
ns_exists() { ip netns list | awk '{print $1}' | grep -qx "$1"; }
printer_ns() { echo "${PREFIX}-p$1"; }
printer_address() { echo "${SUBNET_PREFIX}.$((10 + $1))"; }

require_root() {
  [ "$(id -u)" -eq 0 ] || die "needs root (network namespaces)"
  command -v ip >/dev/null || die "ip (iproute2) is not installed"
}

# Ends what runs in a namespace, then removes it and its /etc/netns folder.
delete_ns() {
  local ns=$1
  if ns_exists "$ns"; then
    local pids
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -n "$pids" ] && kill -TERM $pids 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break
      sleep 0.1
    done
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  fi
  rm -rf "/etc/netns/${ns}"
}

down() {
  require_root
  local ns
  for ns in $(ip netns list | awk '{print $1}' | grep "^${PREFIX}-" || true); do
    delete_ns "$ns"
  done
  rm -rf "/etc/netns/${PREFIX}-"* "$STATE"
  echo "demo bed: down"
}

# A namespace on the bridge with one address.
add_host() {
  local ns=$1 address=$2 port=$3
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "${PREFIX}-bridge" link add "$port" type veth peer name eth0 netns "$ns"
  ip -n "${PREFIX}-bridge" link set "$port" master br0 up
  ip -n "$ns" addr add "${address}/24" dev eth0
  ip -n "$ns" link set eth0 up
}

start_agent() {
  local n=$1 file=$2
  local ns address dir
  ns=$(printer_ns "$n")
  address=$(printer_address "$n")
  dir="${STATE}/p${n}"
  mkdir -p "${dir}/data" "${dir}/cache"
  # The community is the file name: serve the printer as "public".
  cp "${DATA}/${file}.snmprec" "${dir}/data/public.snmprec"
  # snmpsim binds as root and then runs as nobody, who must read the data
  # and write the cache.
  chown -R nobody:nogroup "${dir}"
  ip netns exec "$ns" setsid -f snmpsimd --data-dir="${dir}/data" --cache-dir="${dir}/cache" \
    --agent-udpv4-endpoint="${address}:161" --process-user=nobody --process-group=nogroup \
    --logging-method=null </dev/null >"${dir}/snmpsim.log" 2>&1
}

agent_answers() {
  local address=$1
  ip netns exec "${PREFIX}-scanner" snmpget -v1 -c public -t 0.5 -r 0 -Oqv "$address" 1.3.6.1.2.1.1.2.0 \
    >/dev/null 2>&1
}

wait_for_agents() {
  command -v snmpget >/dev/null || { echo "demo bed: snmpget missing, not waiting for the agents"; return 0; }
  local deadline=$((SECONDS + AGENT_WAIT)) n pending
  while :; do
    pending=""
    for n in $(seq 1 ${#PRINTERS[@]}); do
      agent_answers "$(printer_address "$n")" || pending="$pending $(printer_address "$n")"
    done
    [ -z "$pending" ] && return 0
    [ $SECONDS -ge $deadline ] && die "agents not answering after ${AGENT_WAIT} s:${pending} (logs in ${STATE})"
    sleep 0.3
  done
}

is_up() {
  ns_exists "${PREFIX}-bridge" && ns_exists "${PREFIX}-scanner" || return 1
  local n
  for n in $(seq 1 ${#PRINTERS[@]}); do
    ns_exists "$(printer_ns "$n")" || return 1
    [ -n "$(ip netns pids "$(printer_ns "$n")" 2>/dev/null)" ] || return 1
  done
}

up() {
  require_root
  command -v snmpsimd >/dev/null || die "snmpsimd is not installed (Debian package snmpsim)"
  if is_up; then
    echo "demo bed: already up"
    status
    return 0
  fi
  down >/dev/null
  mkdir -p "$STATE"
  # Leave nothing half-built when a step fails.
  trap 'echo "demo bed: building failed, removing it" >&2; down >/dev/null' ERR

  ip netns add "${PREFIX}-bridge"
  ip -n "${PREFIX}-bridge" link set lo up
  ip -n "${PREFIX}-bridge" link add br0 type bridge
  ip -n "${PREFIX}-bridge" link set br0 up

  add_host "${PREFIX}-scanner" "$SCANNER_ADDRESS" s0
  mkdir -p "/etc/netns/${PREFIX}-scanner"
  {
    echo "127.0.0.1 localhost"
    echo "::1 localhost ip6-localhost ip6-loopback"
    echo "${SCANNER_ADDRESS} scanner.demo.test"
  } >"/etc/netns/${PREFIX}-scanner/hosts"
  echo "# no name server: look-ups stay inside the demo bed" >"/etc/netns/${PREFIX}-scanner/resolv.conf"

  local n
  for n in $(seq 1 ${#PRINTERS[@]}); do
    add_host "$(printer_ns "$n")" "$(printer_address "$n")" "p${n}"
    echo "$(printer_address "$n") printer${n}.demo.test" >>"/etc/netns/${PREFIX}-scanner/hosts"
    start_agent "$n" "${PRINTERS[$((n - 1))]}"
  done
  wait_for_agents
  trap - ERR

  # Settings and stores of the v2coms runs in the bed, apart from the
  # machine's own.
  mkdir -p "${STATE}/registry" "${STATE}/run"
  echo "internet.check_host = scanner.demo.test" >"${STATE}/settings.conf"
  echo "demo bed: up"
  status
}

status() {
  require_root
  if ! ns_exists "${PREFIX}-scanner"; then
    echo "demo bed: down"
    return 0
  fi
  echo "scanner   ${PREFIX}-scanner  ${SCANNER_ADDRESS}"
  local n state
  for n in $(seq 1 ${#PRINTERS[@]}); do
    state="no agent"
    [ -n "$(ip netns pids "$(printer_ns "$n")" 2>/dev/null)" ] && state="snmpsim running"
    printf 'printer%s  %s       %s  %-13s %s\n' "$n" "$(printer_ns "$n")" "$(printer_address "$n")" \
      "${PRINTERS[$((n - 1))]}" "$state"
  done
}

run() {
  require_root
  [ $# -gt 0 ] || die "run needs a command"
  ns_exists "${PREFIX}-scanner" || die "the demo bed is down: run '$0 up' first"
  exec ip netns exec "${PREFIX}-scanner" env \
    V2COMS_SETTINGS="${V2COMS_SETTINGS:-${STATE}/settings.conf}" \
    V2COMS_REGISTRY_DIR="${V2COMS_REGISTRY_DIR:-${STATE}/registry}" \
    V2COMS_RUN_DIR="${V2COMS_RUN_DIR:-${STATE}/run}" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=${STATE}/no-system-bus" \
    "$@"
}

# Builds the bed, runs `v2coms --verbose discover` (with any extra
# arguments) in the scanner namespace, and removes the bed again, whatever
# discover did. --verbose: the lines that say why a printer that answered
# was left out. The scanner's system bus address leads nowhere (here and
# in `run`), so the DNS-SD method never asks an Avahi daemon of the host,
# which would browse the host's own networks.
discover() {
  require_root
  local program="${ROOT}/build/bin/v2coms"
  [ -x "$program" ] || die "no ${program}: run scripts/setup.sh first"
  up
  trap down EXIT
  ip netns exec "${PREFIX}-scanner" env \
    V2COMS_SETTINGS="${STATE}/settings.conf" \
    V2COMS_REGISTRY_DIR="${STATE}/registry" \
    V2COMS_RUN_DIR="${STATE}/run" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=${STATE}/no-system-bus" \
    "$program" --verbose discover "$@"
}

# A raw printing port (TCP 9100) on one printer that keeps each job in
# ${STATE}/pN/jobs/job-K.prn.
start_sink() {
  local n=$1 ns address dir
  ns=$(printer_ns "$n")
  address=$(printer_address "$n")
  dir="${STATE}/p${n}/jobs"
  mkdir -p "$dir"
  ip netns exec "$ns" setsid -f python3 -c '
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((sys.argv[1], 9100))
listener.listen(4)
for job in range(1, 10000):
    connection, _ = listener.accept()
    with open("%s/job-%d.prn" % (sys.argv[2], job), "wb") as out:
        while True:
            data = connection.recv(65536)
            if not data:
                break
            out.write(data)
    connection.close()
' "$address" "$dir" </dev/null >"${STATE}/p${n}/sink.log" 2>&1
}

# Builds the bed, gives each printer a raw port that keeps its jobs, and
# starts a private cupsd in the scanner namespace whose only backend is
# v2coms (build/cups/backend/v2coms). Its clients reach it through a
# Unix socket, from inside or outside the namespace; `down` removes it.
cups() {
  require_root
  local backend="${ROOT}/build/cups/backend/v2coms"
  [ -x "$backend" ] || die "no ${backend}: build the project first (scripts/setup.sh)"
  command -v cupsd >/dev/null || die "cupsd is not installed (Debian package cups)"
  up
  local dir="${STATE}/cups" n
  if [ -S "${dir}/cups.sock" ] && [ -n "$(ip netns pids "${PREFIX}-scanner" 2>/dev/null)" ]; then
    echo "demo bed: cupsd already running; CUPS_SERVER=${dir}/cups.sock"
    return 0
  fi
  for n in $(seq 1 ${#PRINTERS[@]}); do start_sink "$n"; done
  mkdir -p "${dir}"/{state,cache,tmp,spool,log,ppd,serverbin/backend,serverbin/filter}
  chmod 0755 "${STATE}" "$dir"
  ln -sfn /usr/lib/cups/daemon "${dir}/serverbin/daemon"
  ln -sf /usr/lib/cups/filter/* "${dir}/serverbin/filter/"
  # Mode 0700: cupsd runs the backend as root, as `cmake --install` sets it.
  printf '#!/bin/sh\nexec %s "$@"\n' "$backend" >"${dir}/serverbin/backend/v2coms"
  chmod 0700 "${dir}/serverbin/backend/v2coms"
  grep -q '^cups.discovery_types' "${STATE}/settings.conf" ||
    echo "cups.discovery_types = sweep, broadcast" >>"${STATE}/settings.conf"
  cat >"${dir}/cupsd.conf" <<CONF
Listen ${dir}/cups.sock
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
  cat >"${dir}/cups-files.conf" <<CONF
ServerRoot ${dir}
ServerBin ${dir}/serverbin
StateDir ${dir}/state
CacheDir ${dir}/cache
TempDir ${dir}/tmp
RequestRoot ${dir}/spool
ErrorLog ${dir}/log/error_log
AccessLog ${dir}/log/access_log
PageLog ${dir}/log/page_log
SystemGroup root
Sandboxing Relaxed
SetEnv V2COMS_SETTINGS ${STATE}/settings.conf
SetEnv V2COMS_REGISTRY_DIR ${STATE}/registry
SetEnv V2COMS_RUN_DIR ${STATE}/run
CONF
  ip netns exec "${PREFIX}-scanner" setsid -f cupsd -f -c "${dir}/cupsd.conf" -s "${dir}/cups-files.conf" \
    </dev/null >"${dir}/log/cupsd.out" 2>&1
  local i
  for i in $(seq 1 50); do
    CUPS_SERVER="${dir}/cups.sock" lpstat -r >/dev/null 2>&1 && break
    sleep 0.2
  done
  CUPS_SERVER="${dir}/cups.sock" lpstat -r >/dev/null 2>&1 || die "cupsd did not start (see ${dir}/log)"
  echo "demo bed: cupsd with the v2coms backend is up; each printer keeps its jobs in ${STATE}/pN/jobs"
  echo "  export CUPS_SERVER=${dir}/cups.sock"
  echo "  lpinfo --timeout 30 -l -v"
}

case "${1:-}" in
  up) up ;;
  discover) shift; discover "$@" ;;
  down) down ;;
  status) status ;;
  run) shift; run "$@" ;;
  cups) cups ;;
  *) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
