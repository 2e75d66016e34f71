# Shared by the SNMP benchmark scripts (sourced, POSIX sh): a private snmpd
# on a free loopback address, with its own configuration and persistent
# directory in a scratch directory that is removed, with the agent, on exit.
#
#   private_snmpd_prepare NAME NET     checks for snmpd and root; RUN is a new
#                                      scratch directory, ADDRESS a free one
#                                      of NET.200-249 (nothing on port 161)
#   private_snmpd_start                starts snmpd on ADDRESS with
#                                      $RUN/snmpd.conf and $RUN/persist/snmpd.conf
#   private_snmpd_wait COMMUNITY       waits (~10 s) until a v1 GET of
#                                      sysObjectID.0 with COMMUNITY answers

private_snmpd_prepare() {
  SNMPD=$(command -v snmpd || echo /usr/sbin/snmpd)
  [ -x "$SNMPD" ] || { echo "snmpd is not installed (package snmpd)" >&2; exit 2; }
  [ "$(id -u)" -eq 0 ] || { echo "the agent listens on port 161: run as root" >&2; exit 2; }
  RUN=$(mktemp -d "${TMPDIR:-/tmp}/v2coms-bench-$1-XXXXXX")
  PID=
  trap private_snmpd_cleanup EXIT INT TERM
  ADDRESS=
  for n in $(seq 200 249); do
    if ! ss -Hlun "src $2.$n:161" 2>/dev/null | grep -q .; then ADDRESS=$2.$n; break; fi
  done
  [ -n "$ADDRESS" ] || { echo "no free address in $2.200-249" >&2; exit 1; }
  mkdir -p "$RUN/persist" "$RUN/tools/cert_indexes"
}

private_snmpd_cleanup() {
  if [ -n "$PID" ]; then
    kill "$PID" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$PID" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$PID" 2>/dev/null || true
  fi
  rm -rf "$RUN"
}

private_snmpd_start() {
  [ -f "$RUN/persist/snmpd.conf" ] || : >"$RUN/persist/snmpd.conf"
  MIBS="" SNMP_PERSISTENT_DIR="$RUN/persist" "$SNMPD" -f -Lf "$RUN/snmpd.log" -C \
    -c "$RUN/snmpd.conf,$RUN/persist/snmpd.conf" -p "$RUN/snmpd.pid" -I -smux "udp:$ADDRESS:161" &
  PID=$!
}

private_snmpd_wait() {
  for _ in $(seq 1 50); do
    if MIBS="" SNMP_PERSISTENT_DIR="$RUN/tools" snmpget -v1 -c "$1" -t 0.2 -r 0 "$ADDRESS" \
      1.3.6.1.2.1.1.2.0 >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  echo "snmpd on $ADDRESS did not answer:" >&2
  cat "$RUN/snmpd.log" >&2
  exit 1
}
