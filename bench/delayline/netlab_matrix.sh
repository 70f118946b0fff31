#!/usr/bin/env bash
# Throughput and round trip through bench/netlab.sh links: iperf3 -P 8 each way
# and an idle ping, for every RATE x DELAY given. Everything runs inside the
# lab's namespaces; each iperf3 run is bounded by DURATION and a timeout.
#   usage: netlab_matrix.sh [-t SECONDS] "RATES" "DELAYS"
#   e.g.   netlab_matrix.sh "50 200 1000" "0 10 40"   (RATE 0 = unshaped)
set -euo pipefail

duration=5
if [[ ${1:-} == -t ]]; then
    duration=$2
    shift 2
fi
rates=${1:-"50 200 1000"}
delays=${2:-"0 10 40"}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
netlab="$here/../netlab.sh"
export NETLAB_ID=${NETLAB_ID:-mx$$}
out=$(mktemp -d)
trap '"$netlab" down >/dev/null 2>&1 || true; rm -rf "$out"' EXIT

mbps() {
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("%.1f" % (d["end"]["sum_received"]["bits_per_second"]/1e6))' "$1" 2>/dev/null || echo "fail"
}

# One iperf3 run; $1 = file for the client's JSON, rest = extra client flags.
run_iperf() {
    local json=$1
    shift
    timeout $((duration + 15)) "$netlab" exec server iperf3 -s -1 -B 198.18.2.2 >/dev/null 2>&1 &
    local server=$!
    local tries=0
    until "$netlab" exec server ss -ltn 2>/dev/null | grep -q ':5201 '; do
        sleep 0.1
        tries=$((tries + 1))
        ((tries < 50)) || break
    done
    timeout $((duration + 10)) "$netlab" exec client iperf3 -c 198.18.2.2 -P 8 -t "$duration" -J "$@" >"$json" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}

printf '| rate Mbit/s | one-way ms | ping RTT ms (min/avg/max) | iperf3 down Mbit/s | ratio | iperf3 up Mbit/s | ratio | delay-line lateness us (mean/max) |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for rate in $rates; do
    for delay in $delays; do
        "$netlab" up "$rate" "$delay" >/dev/null
        rtt=$("$netlab" exec client ping -q -c 10 -i 0.1 198.18.2.2 | awk -F'[ /]' '/^rtt/ {printf "%s/%s/%s", $7, $8, $9}')
        run_iperf "$out/down.json" -R
        run_iperf "$out/up.json"
        down=$(mbps "$out/down.json")
        up=$(mbps "$out/up.json")
        stats=$("$netlab" down 2>&1)
        late=$(sed -n 's/.*lateness mean \([0-9.]*\) us max \([0-9.]*\) us.*/\1\/\2/p' <<<"$stats")
        if [[ $rate == 0 ]]; then
            rd="-"
            ru="-"
        else
            rd=$(awk -v a="$down" -v r="$rate" 'BEGIN { if (a == "fail") print "-"; else printf "%.3f", a / r }')
            ru=$(awk -v a="$up" -v r="$rate" 'BEGIN { if (a == "fail") print "-"; else printf "%.3f", a / r }')
        fi
        printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$rate" "$delay" "$rtt" "$down" "$rd" "$up" "$ru" "$late"
    done
done
