#!/usr/bin/env bash
# The network sweep against onesixtyone and nmap, in one run, on a /24 of
# network namespaces with 50 printers (each namespace runs the tests' light
# SNMPv1 agent, build*/bin/discovery_agent, with one of our printer data
# files). For each scanner: wall time to completion, CPU time (user +
# system) and how many printers it found; for ours also how many it
# identified (a model in the report), its CPU time on a later run (the
# registry as the first run left it), and its peak RSS over a /24 and over
# a /16 (which must not grow with the range).
#
#   bench/ratio_discovery.sh [BUILD_DIR]      (default build; needs root)
#   SKIP_SLASH16=1 leaves out the /16 run (about 2 minutes: 2 x 32 windows).
#   RUNS=N runs each scanner N times (default 5), in turn, and reports the
#   medians: one run's CPU time varies by a third with the host's load.
# Every run starts with the scanner's neighbour cache emptied, as on a host
# that has not spoken to these addresses yet: otherwise each run would find
# the entries the one before left (resolved, pending or failed), and what
# the kernel charges it for resolving addresses would depend on the order.
#
# Packages: onesixtyone, nmap (apt-get install onesixtyone nmap), time,
# iproute2. Every packet stays inside the namespaces this script makes
# (prefix v2b-<pid>-); they are removed on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin="$PWD/$build/bin"

if [ "$(id -u)" != 0 ]; then echo "ratio_discovery: needs root (network namespaces)"; exit 0; fi
for tool in ip onesixtyone nmap /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "ratio_discovery: $tool is missing (apt-get install onesixtyone nmap time iproute2)"; exit 0
  fi
done
for program in v2coms discovery_agent; do
  if [ ! -x "$bin/$program" ]; then echo "ratio_discovery: build $bin/$program first (ninja -C $build)"; exit 1; fi
done

prefix="v2b-$$-"
printers=50
scratch=$(mktemp -d /tmp/v2b-discovery-XXXXXX)
chmod 755 "$scratch"
agent_pids=()

cleanup() {
  for pid in "${agent_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ns in $(ip netns list | awk '{print $1}' | grep "^$prefix" || true); do
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns"
  done
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

ip netns add "${prefix}br"
# Where br_netfilter is loaded, every frame crossing the bridge would also
# go through the host's iptables hooks, a cost of the host and not of any
# scanner: the bridge of the bed does not call them.
for table in iptables ip6tables arptables; do
  ip netns exec "${prefix}br" sysctl -qw "net.bridge.bridge-nf-call-$table=0" 2>/dev/null || true
done
ip -n "${prefix}br" link add br0 type bridge
ip -n "${prefix}br" link set br0 up
port=0
add_host() {  # NAME ADDRESS/LEN
  local ns="${prefix}$1"
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "${prefix}br" link add "p$port" type veth peer name eth0 netns "$ns"
  ip -n "${prefix}br" link set "p$port" master br0 up
  ip -n "$ns" link set eth0 up
  ip -n "$ns" addr add "$2" dev eth0
  mkdir -p "/etc/netns/$ns"
  printf '127.0.0.1 localhost\n' >"/etc/netns/$ns/hosts"
  : >"/etc/netns/$ns/resolv.conf"
  port=$((port + 1))
}

# The scanner holds a /16, so the /16 sweep below is on-link too.
add_host scanner 10.88.0.2/16

# 50 printers spread over both sweep batches of the /24: .3, .8, ... .248.
files=(discovery_laser.snmprec discovery_inkjet.snmprec discovery_office.snmprec)
for i in $(seq 0 $((printers - 1))); do
  address="10.88.0.$((3 + 5 * i))"
  add_host "p$i" "$address/16"
  ip netns exec "${prefix}p$i" "$bin/discovery_agent" --bind "$address" \
    --file "tests/fixtures/printers/${files[$((i % 3))]}" >"$scratch/agent$i.log" 2>&1 &
  agent_pids+=($!)
done
for i in $(seq 0 $((printers - 1))); do
  for _ in $(seq 1 100); do
    [ "$(head -n1 "$scratch/agent$i.log" 2>/dev/null)" = ready ] && break
    sleep 0.05
  done
done

# The library's settings, registry and run directories of each run of ours.
library_env() {  # NAME
  local dir="$scratch/lib-$1"
  mkdir -p "$dir/registry" "$dir/run" "$dir/data"
  : >"$dir/settings.conf"
  echo "V2COMS_SETTINGS=$dir/settings.conf V2COMS_REGISTRY_DIR=$dir/registry V2COMS_RUN_DIR=$dir/run XDG_DATA_HOME=$dir/data"
}

# measure LABEL COMMAND...: runs it in the scanner namespace under
# /usr/bin/time; leaves "wall user sys maxrss_kb" in $scratch/time.LABEL.
# With perf (linux-perf) the CPU time is perf's task-clock instead, which
# counts to the microsecond where time(1) rounds to 10 ms.
measure() {
  local label=$1
  shift
  local perf=()
  if command -v perf >/dev/null; then perf=(perf stat -x, -e task-clock -o "$scratch/perf.$label" --); fi
  ip -n "${prefix}scanner" neigh flush all 2>/dev/null || true
  ip netns exec "${prefix}scanner" "${perf[@]}" /usr/bin/time -f "%e %U %S %M" -o "$scratch/time.$label" \
    "$@" >"$scratch/out.$label" 2>"$scratch/err.$label" || true
}

# CPU seconds of a run: perf's task-clock when there, else user + system.
cpu_of() {  # LABEL
  if [ -s "$scratch/perf.$1" ] && grep -q task-clock "$scratch/perf.$1"; then
    awk -F, '/task-clock/ { printf "%.4f", $1 / 1000 }' "$scratch/perf.$1"
  else
    read -r _ user sys _ <"$scratch/time.$1"
    echo "$user + $sys" | bc -l
  fi
}

# Each scanner RUNS times, in turn, so that a change of load or of the
# neighbour caches hits all of them alike; each run of ours has fresh
# library directories, as a first run on a machine would.
runs=${RUNS:-5}
kept_env=$(library_env kept)
measure kept.0 env $kept_env "$bin/v2coms" --json discover --network 10.88.0.0/24 --types sweep
for run in $(seq 1 "$runs"); do
  measure "ours.$run" env $(library_env "ours.$run") "$bin/v2coms" --json discover --network 10.88.0.0/24 --types sweep
  # A later run on the same machine: the registry the first run left (the
  # remembered SNMP version of each printer), as discovery runs every time
  # a user looks for printers.
  measure "kept.$run" env $kept_env "$bin/v2coms" --json discover --network 10.88.0.0/24 --types sweep
  measure "onesixtyone.$run" onesixtyone -w 0 10.88.0.0/24 public
  measure "nmap.$run" nmap -sU -p 161 -n 10.88.0.0/24
  # The sweep alone: a /24 without printers (on-link, nobody answers), so
  # nothing is identified.
  measure "empty.$run" env $(library_env "empty.$run") "$bin/v2coms" --json discover --network 10.88.1.0/24 --types sweep
  # onesixtyone over the same empty /24: what one pass of requests costs
  # there (the kernel resolves every address on the bridge, in the
  # sender's time), against the two passes of ours.
  measure "onesixtyone_empty.$run" onesixtyone -w 0 10.88.1.0/24 public
done
# Peak memory against the range: a /24 and a /16 at the same number of
# requests in flight (2048, so the /16 takes 2 x 32 reply windows).
measure rss24 env $(library_env rss24) "$bin/v2coms" --setting discovery.sweep_in_flight=2048 --json \
  discover --network 10.88.0.0/24 --types sweep
[ "${SKIP_SLASH16:-0}" = 1 ] || measure rss16 env $(library_env rss16) "$bin/v2coms" --setting discovery.sweep_in_flight=2048 --json \
  discover --network 10.88.0.0/16 --types sweep

# How many printers one run's output names.
found_in() {  # LABEL
  case $1 in
    ours.* | kept.* | empty.* | rss*) grep -c '"address":"' "$scratch/out.$1" 2>/dev/null || true ;;
    onesixtyone*) grep -cE '^10\.88\.' "$scratch/out.$1" || true ;;
    nmap.*) grep -c '^161/udp open ' "$scratch/out.$1" || true ;;
  esac
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The medians of a scanner's runs: "wall cpu found rss" (found: the
# fewest of any run, so that one good run cannot hide a bad one).
summary() {  # NAME
  local walls=() cpus=() founds=() rsss=() run wall rss
  for run in $(seq 1 "$runs"); do
    read -r wall _ _ rss <"$scratch/time.$1.$run"
    walls+=("$wall"); rsss+=("$rss"); cpus+=("$(cpu_of "$1.$run")"); founds+=("$(found_in "$1.$run")")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)" \
    "$(printf '%s\n' "${founds[@]}" | sort -n | head -n1) $(printf '%s\n' "${rsss[@]}" | median)"
}
cpu_runs() {  # NAME: every run's CPU seconds, in order
  local run list=()
  for run in $(seq 1 "$runs"); do list+=("$(cpu_of "$1.$run")"); done
  echo "${list[*]}"
}

ratio() { if [ "$(echo "$2 > 0" | bc -l)" = 1 ]; then printf '%.2f' "$(echo "$1 / $2" | bc -l)"; else echo "n/a"; fi; }
read -r w_ours cpu_ours found_ours rss_ours <<<"$(summary ours)"
read -r w_kept cpu_kept found_kept _ <<<"$(summary kept)"
read -r w_161 cpu_161 found_161 rss_161 <<<"$(summary onesixtyone)"
read -r w_nmap cpu_nmap found_nmap rss_nmap <<<"$(summary nmap)"
read -r w_empty cpu_empty _ _ <<<"$(summary empty)"
read -r _ cpu_161_empty _ _ <<<"$(summary onesixtyone_empty)"
identified_ours=$(grep '"address":"' "$scratch/out.ours.1" | grep -vc '"model":""' || true)

echo "discovery: ${printers} printers on 10.88.0.0/24 (namespaces), medians of $runs runs each, in turn"
printf '%-12s %8s %9s %10s %8s\n' scanner wall_s cpu_s found rss_kb
printf '%-12s %8.2f %9.4f %10s %8s\n' ours "$w_ours" "$cpu_ours" "$found_ours/$printers" "$rss_ours"
printf '%-12s %8.2f %9.4f %10s %8s\n' "ours, later" "$w_kept" "$cpu_kept" "$found_kept/$printers" "-"
printf '%-12s %8.2f %9.4f %10s %8s\n' onesixtyone "$w_161" "$cpu_161" "$found_161/$printers" "$rss_161"
printf '%-12s %8.2f %9.4f %10s %8s\n' nmap "$w_nmap" "$cpu_nmap" "$found_nmap/$printers" "$rss_nmap"
echo "cpu of each run: ours $(cpu_runs ours); ours, later $(cpu_runs kept); onesixtyone $(cpu_runs onesixtyone); nmap $(cpu_runs nmap)"
echo "ours identified: $identified_ours/$printers (model reported, first run)"
echo "ours, sweep only (empty /24, no identification): ${w_empty} s wall, ${cpu_empty} s cpu"
echo "onesixtyone over the empty /24 (one pass): ${cpu_161_empty} s cpu;" \
  "ours there (two passes) per pass: $(ratio "$cpu_empty" "$(echo "2 * $cpu_161_empty" | bc -l)") x onesixtyone's"
echo "cpu ratio ours/onesixtyone: $(ratio "$cpu_ours" "$cpu_161") (first run on the machine)," \
  "$(ratio "$cpu_kept" "$cpu_161") (a later run, registry kept)   ours/nmap: $(ratio "$cpu_ours" "$cpu_nmap")"
# The first run's ratio in three parts, each against onesixtyone's whole
# run: the two sweep passes alone, the identification of what they found
# (a later run less the empty sweep), and what only a first run does
# (making the user's registry hive and storing each device's version).
echo "cpu of ours by part, x onesixtyone's run: sweep $(ratio "$cpu_empty" "$cpu_161")," \
  "identification $(ratio "$(echo "$cpu_kept - $cpu_empty" | bc -l)" "$cpu_161")," \
  "first-run registry $(ratio "$(echo "$cpu_ours - $cpu_kept" | bc -l)" "$cpu_161")"
echo "wall ratio ours/onesixtyone: $(ratio "$w_ours" "$w_161")   ours/nmap: $(ratio "$w_ours" "$w_nmap")"
echo "wall against the sweep bound (2 passes x 2 batches x 1.5 s = 6 s): $(ratio "$w_ours" 6)"
read -r w24 _ _ rss24 <"$scratch/time.rss24"
if [ -s "$scratch/time.rss16" ]; then
  read -r w16 _ _ rss16 <"$scratch/time.rss16"
  echo "peak rss at 2048 in flight: /24 ${rss24} kB (${w24} s), /16 ${rss16} kB (${w16} s, found $(found_in rss16))"
else
  echo "peak rss at 2048 in flight: /24 ${rss24} kB (${w24} s); /16 skipped (SKIP_SLASH16=1)"
fi
