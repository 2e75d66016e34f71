#!/usr/bin/env bash
# Download throughput and memory of the v2coms program against the curl
# program, measured in one run: a private nginx on a loopback address
# (ports 80 and 443, a test CA) serves a 100 MiB and a 1 GiB file, and each
# program fetches each over HTTP and HTTPS, into a file (v2coms http get
# URL -o FILE against curl -s -o FILE URL) and to standard output on
# /dev/null (against curl -s URL > /dev/null). The two programs take turns,
# ROUNDS times (default 7) per line, each run a new process on a new
# connection; each line shows the median wall time's throughput and the
# ratio ours/curl (target: >= 0.9), and the peak resident memory of ours
# (target: below 32 MiB whatever the size). Last, the library's own
# download to a file (vhttp_bench --memory) for the 1 GiB file. Needs root
# (ports 80 and 443), nginx, curl, openssl, GNU time.
#
#   bash bench/ratio_http.sh [BUILD_DIR]      (default build; SIZES_MIB="100 1024")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
program="$root/$build/bin/v2coms"
bench="$root/$build/bin/vhttp_bench"
rounds=${ROUNDS:-7}
sizes=${SIZES_MIB:-100 1024}
addr=${V2_BENCH_ADDRESS:-127.0.82.1}

[ -x "$program" ] || { echo "ratio_http: $program is missing (build first)" >&2; exit 1; }
for tool in nginx curl openssl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "ratio_http: $tool is missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "ratio_http: GNU time (/usr/bin/time) is missing" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "ratio_http: ports 80 and 443 need root" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/v2coms-ratio-http-XXXXXX)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Test CA and a certificate for the address.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=v2coms bench CA" \
  -keyout "$work/ca.key" -out "$work/ca.crt" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$addr" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$addr" >"$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -out "$work/server.crt" -extfile "$work/ext.cnf" 2>/dev/null

mkdir -p "$work/www" "$work/tmp"
for mib in $sizes; do head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/www/$mib.bin"; done
head -c 1000 /dev/urandom >"$work/www/small.bin"
cat >"$work/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body; proxy_temp_path $work/tmp/proxy; fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi; scgi_temp_path $work/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen $addr:80; listen $addr:443 ssl;
    ssl_certificate $work/server.crt; ssl_certificate_key $work/server.key; ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
  }
}
EOF
chmod -R a+rX "$work"
chmod 600 "$work/server.key" "$work/ca.key"
"$nginx_bin" -e "$work/error.log" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 1 200); do
  curl -s -o /dev/null "http://$addr/small.bin" && break
  sleep 0.02
done
curl -s -o /dev/null "http://$addr/small.bin" || { echo "ratio_http: nginx did not start" >&2; cat "$work/error.log" >&2; exit 1; }

# The library's files go to the work directory; no proxy of the machine's.
export V2COMS_SETTINGS="$work/settings.conf" V2COMS_REGISTRY_DIR="$work/registry" V2COMS_RUN_DIR="$work/run"
export XDG_DATA_HOME="$work/data"
echo "http.ca_bundle = $work/ca.crt" >"$V2COMS_SETTINGS"
unset http_proxy https_proxy HTTPS_PROXY HTTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY SSL_CERT_FILE || true

# One run: prints "SECONDS PEAK_KIB"; fails when the program fails.
run() {  # output command...
  local out=$1; shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$out"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v m="$(cat "$work/rss")" 'BEGIN { printf "%.6f %d\n", b - a, m }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf 'ratio_http: median of %d alternating runs per line, from nginx on %s\n' "$rounds" "$addr"
printf '  %-32s %10s %10s %7s %12s\n' "" "v2coms" "curl" "ratio" "v2coms peak"
printf '  %-32s %10s %10s %7s %12s\n' "" "MiB/s" "MiB/s" "" "RSS MiB"
status=0
for mib in $sizes; do
  for scheme in http https; do
    url="$scheme://$addr/$mib.bin"
    for mode in file null; do
      : >"$work/ours.t"; : >"$work/curl.t"; : >"$work/ours.m"
      for _ in $(seq 1 "$rounds"); do
        if [ "$mode" = file ]; then
          # Each program writes a new file: replacing a 1 GiB file first
          # frees its page cache, which would time the file system.
          rm -f "$work/ours.bin" "$work/curl.bin"
          read -r t m < <(run /dev/null "$program" http get "$url" -o "$work/ours.bin")
          echo "$t" >>"$work/ours.t"; echo "$m" >>"$work/ours.m"
          read -r t _ < <(run /dev/null curl -s --cacert "$work/ca.crt" -o "$work/curl.bin" "$url")
          echo "$t" >>"$work/curl.t"
          cmp -s "$work/ours.bin" "$work/www/$mib.bin" || { echo "ratio_http: $url: the file differs" >&2; exit 1; }
        else
          read -r t m < <(run /dev/null "$program" http get "$url")
          echo "$t" >>"$work/ours.t"; echo "$m" >>"$work/ours.m"
          read -r t _ < <(run /dev/null curl -s --cacert "$work/ca.crt" "$url")
          echo "$t" >>"$work/curl.t"
        fi
      done
      rm -f "$work/ours.bin" "$work/curl.bin"
      ours=$(median <"$work/ours.t"); theirs=$(median <"$work/curl.t")
      peak=$(sort -n "$work/ours.m" | tail -1)
      line=$(awk -v s="$mib" -v a="$ours" -v b="$theirs" -v p="$peak" \
        'BEGIN { ra = s / a; rb = s / b; printf "%10.1f %10.1f %7.2f %12.1f", ra, rb, ra / rb, p / 1024 }')
      label="$mib MiB $scheme, $( [ "$mode" = file ] && echo '-o FILE' || echo 'stdout>/dev/null')"
      printf '  %-32s %s\n' "$label" "$line"
      awk -v a="$ours" -v b="$theirs" -v p="$peak" 'BEGIN { exit !(b / a >= 0.9 && p < 32 * 1024) }' || status=1
    done
  done
done
if [ -x "$bench" ]; then
  largest=$(echo "$sizes" | tr ' ' '\n' | sort -n | tail -1)
  V2_BENCH_HTTP_HOST="$addr" V2_BENCH_HTTP_PATH="$largest.bin" "$bench" --memory "$work/memory.bin" | sed 's/^/  library, /'
fi
[ "$status" -eq 0 ] && echo "ratio_http: every ratio >= 0.9 and every peak below 32 MiB" ||
  echo "ratio_http: a ratio below 0.9 or a peak of 32 MiB or more (see above)"
exit "$status"
