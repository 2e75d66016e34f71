#!/usr/bin/env bash
# The Windows build's v2coms.exe under wine against real peers on loopback:
# SNMPv1 and SNMPv3 (authPriv SHA/DES) gets from a private snmpd, and an
# HTTP download from a private nginx, to a file and to standard output,
# each compared with the served file by sha256, and over HTTPS with a test
# CA (refused, as no certificate store has it; --insecure downloads); and
# identify of one of the project's printer data files served by snmpsim.
# Needs root (the agents listen on port 161), snmpd, snmpsim and nginx.
#
#   scripts/wine_peers.sh [DIR]        DIR: the Windows build (build-win)
#
# V2COMS_WINE_HTTP_MIB: the size of the downloaded file (default 100).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(cd "${1:-build-win}" && pwd)
exe=$build_dir/bin/v2coms.exe
[ -f "$exe" ] || { echo "no $exe: run scripts/build_windows.sh first" >&2; exit 2; }
command -v nginx >/dev/null || { echo "nginx is not installed (package nginx)" >&2; exit 2; }
. bench/private_snmpd.sh
private_snmpd_prepare wine 127.0.9

NGINX_PID=
SIM_PID=
cleanup() {
  [ -z "$NGINX_PID" ] || kill "$NGINX_PID" 2>/dev/null || true
  [ -z "$SIM_PID" ] || kill "$SIM_PID" 2>/dev/null || true
  WINEPREFIX=$RUN/wine /usr/lib/wine/wineserver -k 2>/dev/null || true
  private_snmpd_cleanup
}
trap cleanup EXIT INT TERM

# Credentials of this run only: random, never in a file outside $RUN.
secret() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }
COMMUNITY=wine$(secret)
USER_NAME=v2wine
AUTH=$(secret)
PRIV=$(secret)
SYSNAME=v2coms-wine-$(secret)
cat >"$RUN/snmpd.conf" <<CONF
rocommunity $COMMUNITY 127.0.0.0/8
rouser $USER_NAME priv
sysName $SYSNAME
dontLogTCPWrappersConnects yes
CONF
echo "createUser $USER_NAME SHA \"$AUTH\" DES \"$PRIV\"" >"$RUN/persist/snmpd.conf"
chmod 600 "$RUN/snmpd.conf" "$RUN/persist/snmpd.conf"
private_snmpd_start
private_snmpd_wait "$COMMUNITY"

# nginx as this run's own process; its workers run as nobody and read $RUN.
port=
for p in $(seq 18080 2 18098); do
  if ! ss -Hltn "( sport = :$p or sport = :$((p + 1)) )" 2>/dev/null | grep -q .; then port=$p; break; fi
done
[ -n "$port" ] || { echo "no free port on $ADDRESS" >&2; exit 1; }
chmod 755 "$RUN"
mkdir -m 755 "$RUN/www"
head -c "$((${V2COMS_WINE_HTTP_MIB:-100} * 1024 * 1024))" /dev/urandom >"$RUN/www/body.bin"
chmod 644 "$RUN/www/body.bin"
# A test CA of this run and a server certificate for $ADDRESS that it signs.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=v2coms wine test CA" \
  -keyout "$RUN/ca.key" -out "$RUN/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$ADDRESS" -keyout "$RUN/server.key" -out "$RUN/server.csr" 2>/dev/null
printf 'subjectAltName=IP:%s\n' "$ADDRESS" >"$RUN/server.ext"
openssl x509 -req -in "$RUN/server.csr" -CA "$RUN/ca.pem" -CAkey "$RUN/ca.key" -CAcreateserial -days 1 \
  -extfile "$RUN/server.ext" -out "$RUN/server.pem" 2>/dev/null
cat >"$RUN/nginx.conf" <<CONF
worker_processes 1;
pid $RUN/nginx.pid;
error_log $RUN/nginx-error.log;
daemon off;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $RUN/nginx-body;
  proxy_temp_path $RUN/nginx-proxy;
  fastcgi_temp_path $RUN/nginx-fastcgi;
  uwsgi_temp_path $RUN/nginx-uwsgi;
  scgi_temp_path $RUN/nginx-scgi;
  server { listen $ADDRESS:$port; root $RUN/www; }
  server {
    listen $ADDRESS:$((port + 1)) ssl;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate $RUN/server.pem;
    ssl_certificate_key $RUN/server.key;
    root $RUN/www;
  }
}
CONF
nginx -e "$RUN/nginx-error.log" -p "$RUN" -c "$RUN/nginx.conf" &
NGINX_PID=$!
for _ in $(seq 1 50); do curl -sf -o /dev/null "http://$ADDRESS:$port/body.bin" -r 0-0 && break; sleep 0.1; done

mkdir "$RUN/wine"
export WINEPREFIX=$RUN/wine WINEARCH=win64 WINEDEBUG=-all
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
wine() { /usr/lib/wine/wine64 "$exe" "$@" </dev/null; }
failed=0
check() {  # NAME COMMAND...: runs the command, says ok or FAILED
  local name=$1
  shift
  if "$@"; then echo "wine peers: $name: ok"; else echo "wine peers: $name: FAILED" >&2; failed=1; fi
}

snmp_v1() { wine snmp get -v 1 -c "$COMMUNITY" "$ADDRESS" 1.3.6.1.2.1.1.5.0 | tee "$RUN/v1.txt" | grep -q "$SYSNAME"; }
snmp_v3() {
  wine snmp get -v 3 -u "$USER_NAME" -l authPriv -a SHA -A "$AUTH" -x DES -X "$PRIV" "$ADDRESS" 1.3.6.1.2.1.1.5.0 |
    tee "$RUN/v3.txt" | grep -q "$SYSNAME"
}
want=$(sha256sum <"$RUN/www/body.bin" | cut -d' ' -f1)
http_file() {
  wine http get "http://$ADDRESS:$port/body.bin" -o "Z:${RUN//\//\\}\\got.bin" >/dev/null &&
    [ "$(sha256sum <"$RUN/got.bin" | cut -d' ' -f1)" = "$want" ]
}
http_stdout() { [ "$(wine http get "http://$ADDRESS:$port/body.bin" | sha256sum | cut -d' ' -f1)" = "$want" ]; }

# A recorded printer of our own data, served by snmpsim beside snmpd; the
# community is the file's name. snmpsim binds as root, then runs as nobody.
SIM_ADDRESS=
for n in $(seq 150 199); do
  if ! ss -Hlun "src 127.0.9.$n:161" 2>/dev/null | grep -q .; then SIM_ADDRESS=127.0.9.$n; break; fi
done
mkdir -p "$RUN/sim/data" "$RUN/sim/cache"
cp tests/fixtures/printers/discovery_laser.snmprec "$RUN/sim/data/laser.snmprec"
chown -R nobody:nogroup "$RUN/sim"
chmod o+x "$RUN"
snmpsimd --data-dir="$RUN/sim/data" --cache-dir="$RUN/sim/cache" --agent-udpv4-endpoint="$SIM_ADDRESS:161" \
  --process-user=nobody --process-group=nogroup --logging-method=null </dev/null >"$RUN/sim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 1 50); do
  snmpget -v1 -c laser -t 0.5 -r 0 -Oqv "$SIM_ADDRESS" 1.3.6.1.2.1.1.2.0 >/dev/null 2>&1 && break
  sleep 0.2
done
identify_recorded() {
  wine identify "$SIM_ADDRESS" --community laser | tee "$RUN/identify.txt" | grep -q "V2Test MonoLaser 2200d"
}

check "snmp get -v 1 from snmpd on $ADDRESS" snmp_v1
check "snmp get -v 3 (authPriv SHA/DES) from snmpd on $ADDRESS" snmp_v3
check "http get -o FILE of ${V2COMS_WINE_HTTP_MIB:-100} MiB from nginx, same sha256" http_file
check "http get to standard output, same sha256" http_stdout
# HTTPS: the test CA is in no certificate store, so the download is refused
# (Windows says 12175; wine says 12157) and leaves no file; with --insecure
# it arrives whole.
https_untrusted() {
  ! wine http get "https://$ADDRESS:$((port + 1))/body.bin" -o "Z:${RUN//\//\\}\\refused.bin" >"$RUN/refused.txt" 2>&1 &&
    [ ! -e "$RUN/refused.bin" ]
}
https_insecure() {
  [ "$(wine http get --insecure "https://$ADDRESS:$((port + 1))/body.bin" | sha256sum | cut -d' ' -f1)" = "$want" ]
}
check "https get refused for a certificate of an untrusted CA" https_untrusted
sed 's/^/  /' "$RUN/refused.txt"
check "https get --insecure, same sha256" https_insecure
check "identify of a recorded printer served by snmpsim on $SIM_ADDRESS" identify_recorded
sed 's/^/  /' "$RUN/identify.txt"
exit "$failed"
