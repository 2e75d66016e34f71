#!/usr/bin/env bash
# The Windows build under wine against real peers on loopback: v2coms.exe
# gets over SNMPv1 and SNMPv3 (authPriv SHA/DES) from a private snmpd, an
# HTTP download from a private nginx, to a file and to standard output,
# each compared with the served file by sha256, HTTPS refused for a CA no
# certificate store has, then trusted once this run's test CA is in the
# wine prefix's LocalMachine Root store (while a certificate of another CA
# is still refused, unless --insecure), and identify of one of the
# project's printer data files served by snmpsim. Then the peer test
# program (win_peer_tests, ctest label winpeer) runs the library's own
# classes against the same peers: WinHTTP downloads and failures against
# nginx, the registry cross-checked with wine's reg.exe, the named mutex
# across processes, and SNMP exchanges with snmpd.
# Needs root (the agents listen on port 161), snmpd, snmpsim and nginx.
#
#   scripts/wine_peers.sh [DIR]        DIR: the Windows build (build-win)
#
# V2COMS_WINE_HTTP_MIB: the size of the file v2coms.exe downloads (default 100).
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
# Five ports in a row: HTTP, HTTPS with this run's CA, HTTPS with another
# CA, a server that stalls in the middle of a body (the upstream of
# /cut.bin), and one nobody listens on.
port=
for p in $(seq 18080 5 18175); do
  if ! ss -Hltn "( sport >= :$p and sport <= :$((p + 4)) )" 2>/dev/null | grep -q .; then port=$p; break; fi
done
[ -n "$port" ] || { echo "no free ports on $ADDRESS" >&2; exit 1; }
chmod 755 "$RUN"
mkdir -m 755 "$RUN/www" "$RUN/www/secret"
head -c "$((${V2COMS_WINE_HTTP_MIB:-100} * 1024 * 1024))" /dev/urandom >"$RUN/www/body.bin"
head -c $((8 * 1024 * 1024)) /dev/urandom >"$RUN/www/file.bin"
head -c 1000 /dev/urandom >"$RUN/www/small.bin"
echo "secret data" >"$RUN/www/secret/data.txt"
chmod 644 "$RUN"/www/*.bin "$RUN/www/secret/data.txt"
HTTP_USER=tester
HTTP_PASSWORD=$(secret)
printf '%s:%s\n' "$HTTP_USER" "$(openssl passwd -apr1 "$HTTP_PASSWORD")" >"$RUN/htpasswd"
chmod 644 "$RUN/htpasswd"
# Two test CAs of this run, each signing a server certificate for $ADDRESS:
# "ca" is made trusted below, "other" never is.
for ca in ca other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=v2coms wine $ca CA" \
    -keyout "$RUN/$ca.key" -out "$RUN/$ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$ADDRESS" -keyout "$RUN/$ca-server.key" \
    -out "$RUN/$ca-server.csr" 2>/dev/null
  # Windows matches an address against the IP entry; wine 8 compares the
  # host only with DNS entries (the chain is trusted, and still the name
  # check fails with 12038, given as 12157), so the address is both.
  printf 'subjectAltName=IP:%s,DNS:%s\n' "$ADDRESS" "$ADDRESS" >"$RUN/server.ext"
  openssl x509 -req -in "$RUN/$ca-server.csr" -CA "$RUN/$ca.pem" -CAkey "$RUN/$ca.key" -CAcreateserial \
    -days 1 -extfile "$RUN/server.ext" -out "$RUN/$ca-server.pem" 2>/dev/null
done
# What the HTTP and both HTTPS servers serve: files, statuses, Basic
# authentication, a redirect, a connection closed without an answer (444),
# a body trickled at 1 MiB/s after its first 256 KiB, and one that breaks
# off: nginx proxies the stalling server and gives up after 1 s without
# data, closing the connection short of the Content-Length it passed on.
cat >"$RUN/locations.conf" <<CONF
root $RUN/www;
location /secret/ { auth_basic "printer"; auth_basic_user_file $RUN/htpasswd; }
location = /missing { return 404 "no such page\n"; }
location = /broken { return 500 "server broke\n"; }
location = /moved { return 302 /small.bin; }
location = /hangup { return 444; }
location = /slow.bin { limit_rate_after 256k; limit_rate 1m; alias $RUN/www/file.bin; }
location = /cut.bin {
  proxy_pass http://$ADDRESS:$((port + 3))/file.bin;
  proxy_read_timeout 1s;
  proxy_buffering off;
}
CONF
cat >"$RUN/nginx.conf" <<CONF
worker_processes 1;
pid $RUN/nginx.pid;
error_log $RUN/nginx-error.log;
daemon off;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path $RUN/nginx-body;
  proxy_temp_path $RUN/nginx-proxy;
  fastcgi_temp_path $RUN/nginx-fastcgi;
  uwsgi_temp_path $RUN/nginx-uwsgi;
  scgi_temp_path $RUN/nginx-scgi;
  server { listen $ADDRESS:$port; include $RUN/locations.conf; }
  server {
    listen $ADDRESS:$((port + 1)) ssl;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate $RUN/ca-server.pem;
    ssl_certificate_key $RUN/ca-server.key;
    include $RUN/locations.conf;
  }
  server {
    listen $ADDRESS:$((port + 2)) ssl;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate $RUN/other-server.pem;
    ssl_certificate_key $RUN/other-server.key;
    include $RUN/locations.conf;
  }
  # 128 KiB, then a byte a second: a server that stops in mid-body.
  server {
    listen $ADDRESS:$((port + 3));
    root $RUN/www;
    limit_rate_after 128k;
    limit_rate 1;
  }
}
CONF
nginx -e "$RUN/nginx-error.log" -p "$RUN" -c "$RUN/nginx.conf" &
NGINX_PID=$!
for _ in $(seq 1 50); do curl -sf -o /dev/null "http://$ADDRESS:$port/small.bin" && break; sleep 0.1; done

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

# HTTPS trust is the Windows certificate store. While this run's test CA is
# in none, the download is refused (Windows says 12175; wine 8 says 12157)
# and leaves no file. trust_root_ca.exe then adds the CA to the prefix's
# LocalMachine Root store with CertAddEncodedCertificateToStore, which wine
# 8 keeps in the prefix's registry (HKLM\Software\Microsoft\
# SystemCertificates\Root\Certificates) and its chain engine reads in every
# process after: the same download without --insecure arrives whole, while
# the server of the other CA is still refused (--insecure fetches it).
# Removing the CA makes the first server refused again.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
trust() { /usr/lib/wine/wine64 "$build_dir/bin/trust_root_ca.exe" "$1" "$(winpath "$RUN/ca.pem")" </dev/null; }
https_refused() {  # PORT NAME: refused, and no file NAME.bin
  ! wine http get "https://$ADDRESS:$1/body.bin" -o "$(winpath "$RUN/$2.bin")" >"$RUN/$2.txt" 2>&1 &&
    [ ! -e "$RUN/$2.bin" ]
}
https_trusted() {
  wine http get "https://$ADDRESS:$((port + 1))/body.bin" -o "$(winpath "$RUN/trusted.bin")" >/dev/null &&
    [ "$(sha256sum <"$RUN/trusted.bin" | cut -d' ' -f1)" = "$want" ]
}
https_insecure() {
  [ "$(wine http get --insecure "https://$ADDRESS:$((port + 2))/body.bin" | sha256sum | cut -d' ' -f1)" = "$want" ]
}
check "https get refused while the test CA is in no certificate store" https_refused $((port + 1)) untrusted
sed 's/^/  /' "$RUN/untrusted.txt"
check "the test CA added to the LocalMachine Root store of the prefix" trust add
check "https get without --insecure, trusted through the Root store, same sha256" https_trusted
check "https get refused for a certificate of another CA" https_refused $((port + 2)) other
check "https get --insecure from the other CA's server, same sha256" https_insecure
check "identify of a recorded printer served by snmpsim on $SIM_ADDRESS" identify_recorded
sed 's/^/  /' "$RUN/identify.txt"

# The library's own classes against the same peers (tests/winpeers/),
# while the test CA is trusted. Addresses, ports and credentials go by
# environment, which wine hands to the Windows processes.
export V2_WINPEER_HTTP_HOST=$ADDRESS V2_WINPEER_HTTP_PORT=$port V2_WINPEER_HTTPS_PORT=$((port + 1))
export V2_WINPEER_OTHER_CA_PORT=$((port + 2))
export V2_WINPEER_CLOSED_PORT=$((port + 4))
export V2_WINPEER_HTTP_USER=$HTTP_USER V2_WINPEER_HTTP_PASSWORD=$HTTP_PASSWORD
V2_WINPEER_FILE_SHA256=$(sha256sum <"$RUN/www/file.bin" | cut -d' ' -f1)
V2_WINPEER_SMALL_SHA256=$(sha256sum <"$RUN/www/small.bin" | cut -d' ' -f1)
export V2_WINPEER_FILE_SHA256 V2_WINPEER_SMALL_SHA256
export V2_WINPEER_SNMP_ADDRESS=$ADDRESS V2_WINPEER_SNMP_COMMUNITY=$COMMUNITY V2_WINPEER_SNMP_SYSNAME=$SYSNAME
export V2_WINPEER_SNMP_USER=$USER_NAME V2_WINPEER_SNMP_AUTH=$AUTH V2_WINPEER_SNMP_PRIV=$PRIV
peer_tests() {
  ctest --test-dir "$build_dir" -L winpeer -j "${JOBS:-2}" --output-on-failure --timeout 120 </dev/null \
    >"$RUN/winpeer.txt" 2>&1
  local status=$?
  grep -E '^ *[0-9]+/[0-9]+ Test|tests passed|Failed|FAILED|Skipped' "$RUN/winpeer.txt" | sed 's/^/  /' || true
  [ "$status" -eq 0 ] || cat "$RUN/winpeer.txt" >&2
  return "$status"
}
check "the peer test program (win_peer_tests, label winpeer)" peer_tests

check "the test CA removed from the Root store" trust remove
check "https get refused again once the test CA is removed" https_refused $((port + 1)) removed
exit "$failed"
