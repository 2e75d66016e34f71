#!/usr/bin/env bash
# Download throughput of VHttp against the curl program, measured in one
# run: a private nginx on a loopback address (ports 80 and 443, a test CA)
# serves a 10 MiB file; each side downloads it COUNT times (default 20) over
# HTTP and over HTTPS, each download on a fresh connection. Prints MiB/s
# and the ratios (target: VHttp >= 0.9 x curl), then the peak memory of one
# download to a file. "To memory" downloads into a fresh buffer each time,
# which first-touches 10 MiB of new memory; "into a reused buffer" keeps
# one buffer, so it shows the engine's own cost; curl writes to /dev/null,
# which touches nothing. Needs root (ports 80 and 443), nginx, curl, openssl.
#
#   bash bench/ratio_http.sh [BUILD_DIR]      (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
bench="$root/$build/bin/vhttp_bench"
count=${COUNT:-20}
size=$((10 * 1024 * 1024))
addr=${V2_BENCH_ADDRESS:-127.0.82.1}

[ -x "$bench" ] || { echo "ratio_http: $bench is missing (build with benchmarks)" >&2; exit 1; }
for tool in nginx curl openssl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "ratio_http: $tool is missing" >&2; exit 1; }
done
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
head -c "$size" /dev/urandom >"$work/www/large.bin"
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

# The two sides take turns in ROUNDS rounds (default 4) of COUNT/ROUNDS
# downloads each, so that a change in the machine's load hits both alike.
# Each side's time is the sum of its downloads' own times: curl's
# time_total per transfer (process start-up left out, every transfer on a
# new connection), and the benchmark's real time per iteration.
rounds=${ROUNDS:-4}
per=$(( (count + rounds - 1) / rounds ))
declare -A seconds=()
add() { seconds[$1]=$(awk -v a="${seconds[$1]:-0}" -v b="$2" 'BEGIN { printf "%.6f", a + b }'); }
curl_seconds() {  # scheme output
  local total=0 t
  for _ in $(seq 1 "$per"); do
    t=$(curl -s --cacert "$work/ca.crt" -o "$2" -w '%{time_total}' "$1://$addr/large.bin")
    total=$(awk -v a="$total" -v b="$t" 'BEGIN { printf "%.6f", a + b }')
  done
  echo "$total"
}
ours_seconds() {  # benchmark name
  V2_BENCH_HTTP_HOST="$addr" V2_BENCH_HTTP_COUNT="$per" V2_BENCH_HTTP_FILE="$work/ours.bin" \
    "$bench" --benchmark_format=csv --benchmark_filter="^$1/" 2>/dev/null |
    awk -F, -v name="\"$1/iterations:$per/real_time\"" '$1 == name { printf "%.6f", $2 * $3 / 1e9 }'
}
for _ in $(seq 1 "$rounds"); do
  for scheme in http https; do
    add "ours_mem_$scheme" "$(ours_seconds "VHttpDownload/$scheme")"
    add "ours_reused_$scheme" "$(ours_seconds "VHttpDownloadReusedBuffer/$scheme")"
    add "curl_null_$scheme" "$(curl_seconds "$scheme" /dev/null)"
    add "ours_file_$scheme" "$(ours_seconds "VHttpDownloadToFile/$scheme")"
    add "curl_file_$scheme" "$(curl_seconds "$scheme" "$work/curl.bin")"
  done
done
total=$((rounds * per))
rate() { awk -v n="$total" -v s="$size" -v t="${seconds[$1]}" 'BEGIN { if (t > 0) printf "%.1f", n * s / 1048576 / t; else print 0 }'; }
ours_http=$(rate ours_mem_http); curl_http=$(rate curl_null_http)
ours_https=$(rate ours_mem_https); curl_https=$(rate curl_null_https)
ours_http_file=$(rate ours_file_http); curl_http_file=$(rate curl_file_http)
ours_https_file=$(rate ours_file_https); curl_https_file=$(rate curl_file_https)
ours_http_reused=$(rate ours_reused_http); ours_https_reused=$(rate ours_reused_https)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "ratio_http: $total downloads of 10 MiB each per line, in $rounds rounds, from nginx on $addr (MiB/s)"
printf '  %-34s %10s %10s %7s\n' "" "VHttp" "curl" "ratio"
printf '  %-34s %10s %10s %7s\n' "HTTP, to memory / curl to /dev/null" "$ours_http" "$curl_http" "$(ratio "$ours_http" "$curl_http")"
printf '  %-34s %10s %10s %7s\n' "HTTPS, to memory / curl to /dev/null" "$ours_https" "$curl_https" "$(ratio "$ours_https" "$curl_https")"
printf '  %-34s %10s %10s %7s\n' "HTTP, into a reused buffer" "$ours_http_reused" "$curl_http" "$(ratio "$ours_http_reused" "$curl_http")"
printf '  %-34s %10s %10s %7s\n' "HTTPS, into a reused buffer" "$ours_https_reused" "$curl_https" "$(ratio "$ours_https_reused" "$curl_https")"
printf '  %-34s %10s %10s %7s\n' "HTTP, to a file" "$ours_http_file" "$curl_http_file" "$(ratio "$ours_http_file" "$curl_http_file")"
printf '  %-34s %10s %10s %7s\n' "HTTPS, to a file" "$ours_https_file" "$curl_https_file" "$(ratio "$ours_https_file" "$curl_https_file")"
V2_BENCH_HTTP_HOST="$addr" "$bench" --memory "$work/memory.bin" | sed 's/^/  /'
