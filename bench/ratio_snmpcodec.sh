#!/bin/sh
# Runs the SNMP codec benchmark and prints how many times faster the
# library's SNMPv1 codec is than net-snmp's libsnmp on the same messages,
# for building a GetRequest and for parsing a GetResponse (medians of
# fifteen short repetitions in random order, CPU time, all measured in the
# same run, so that a change of machine load hits both sides alike).
#
# Usage: bench/ratio_snmpcodec.sh [path/to/snmpcodec_bench]
#   default: $BUILD_DIR/bin/snmpcodec_bench, BUILD_DIR defaulting to build
set -eu

bench=${1:-${BUILD_DIR:-build}/bin/snmpcodec_bench}
if [ ! -x "$bench" ]; then
  echo "ratio_snmpcodec: no benchmark program at $bench (build the snmpcodec_bench target)" >&2
  exit 2
fi

"$bench" --benchmark_repetitions=15 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '
    /_median"?,/ {
      name = $1
      gsub(/"/, "", name)
      sub(/^BM_/, "", name)
      sub(/_median$/, "", name)
      ns[name] = $4
    }
    function ratio(theirs, ours) { return (ns[ours] > 0) ? ns[theirs] / ns[ours] : 0 }
    END {
      if (!("BuildGetRequest_Ours" in ns) || !("ParseGetResponse_Ours" in ns)) {
        print "ratio_snmpcodec: benchmark output incomplete" > "/dev/stderr"
        exit 1
      }
      for (n in ns) printf "%-36s %9.1f ns\n", n, ns[n] | "sort"
      close("sort")
      printf "build ratio (net-snmp / ours): %.1f\n", ratio("BuildGetRequest_NetSnmp", "BuildGetRequest_Ours")
      printf "parse ratio (net-snmp / ours): %.1f\n", ratio("ParseGetResponse_NetSnmp", "ParseGetResponse_Ours")
      printf "  build from dotted text (snmp_parse_oid + build): %.1f\n",
             ratio("BuildGetRequest_NetSnmpFromText", "BuildGetRequest_Ours")
      printf "  parse to dotted text (snmp_parse + snprint_objid): %.1f\n",
             ratio("ParseGetResponse_NetSnmpText", "ParseGetResponse_Ours")
    }'
