#!/usr/bin/env bash
# Accuracy through realistic links: for each RATE x DELAY, one ratemark-cli
# run against ratemark-server, then iperf3 -P 8 each way on the same link, and
# iperf3 download again with as many streams as Ratemark's download phase ended
# with (many paced streams cost the link more per byte, see netlab.sh help).
# Beside each run the delay line's share of one core, so a row where the link
# itself ran out of CPU shows as such. Everything runs inside bench/netlab.sh
# namespaces; every run is bounded.
#   usage: netlab_accuracy.sh [-t IPERF_SECONDS] "RATES" "DELAYS"
#   env:   RATEMARK_CLI, RATEMARK_SERVER (default build/bin/...), NETLAB_KEEP=DIR
#          keeps every cell's logs
set -euo pipefail

iperf_seconds=10
if [[ ${1:-} == -t ]]; then
    iperf_seconds=$2
    shift 2
fi
rates=${1:-"50 200 1000"}
delays=${2:-"0 10 40"}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
netlab="$here/../netlab.sh"
cli=${RATEMARK_CLI:-$here/../../build/bin/ratemark-cli}
server=${RATEMARK_SERVER:-$here/../../build/bin/ratemark-server}
resources=${RATEMARK_RESOURCES:-$(dirname "$cli")/../share/ratemark}
export NETLAB_ID=${NETLAB_ID:-ac$$}
work=$(mktemp -d)
keep=${NETLAB_KEEP:-}  # a folder to copy each cell's logs into
server_pid=""
cleanup() {
    if [[ -n $server_pid ]]; then kill -TERM "$server_pid" 2>/dev/null || true; fi
    "$netlab" down >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

iperf_mbps() {
    timeout $((iperf_seconds + 15)) "$netlab" exec server iperf3 -s -1 -B 198.18.2.2 -p 5299 >/dev/null 2>&1 &
    local pid=$!
    local tries=0
    until "$netlab" exec server ss -ltn 2>/dev/null | grep -q ':5299 '; do
        sleep 0.1
        tries=$((tries + 1))
        ((tries < 50)) || break
    done
    timeout $((iperf_seconds + 10)) "$netlab" exec client iperf3 -c 198.18.2.2 -p 5299 -P 8 -t "$iperf_seconds" -J "$@" \
        >"$work/iperf.json" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("%.1f" % (d["end"]["sum_received"]["bits_per_second"]/1e6))' \
        "$work/iperf.json" 2>/dev/null || echo "-"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.3f", a / b }'; }

# CPU seconds the lab's delay line has used so far (its PID from netlab's state).
delayline_cpu() {
    local pid
    pid=$(cat "${TMPDIR:-/tmp}/rmlab-$NETLAB_ID/delayline.pid" 2>/dev/null) || { echo 0; return; }
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$pid/stat" 2>/dev/null || echo 0
}

# Share of one core the delay line used between two readings over SECONDS.
core_share() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { if (t <= 0) print "-"; else printf "%.0f%%", (b - a) / t * 100 }'; }

printf '| rate | one-way ms | load | latency ms | streams pretest/phase | buffer delay ms d/u | ratemark down | iperf3 -P 8 down | ratio | iperf3 same streams down | ratio | ratemark up | iperf3 -P 8 up | ratio | server-received up | up / server | client CPU s | delay line core: ratemark / -P 8 / same streams |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for rate in $rates; do
    for delay in $delays; do
        load=$(cut -d' ' -f1 /proc/loadavg)
        "$netlab" up "$rate" "$delay" >/dev/null
        cell="$work/$rate-$delay"
        mkdir -p "$cell/home/Documents"
        timeout 300 "$netlab" exec server "$server" --bind 198.18.2.2 --stream-port 8080 --api-port 8000 \
            --results-db "$cell/results.db" >"$cell/server.log" 2>&1 &
        server_pid=$!
        tries=0
        until grep -q '^ready' "$cell/server.log" 2>/dev/null || ((tries > 50)); do
            sleep 0.1
            tries=$((tries + 1))
        done
        dl0=$(delayline_cpu)
        t0=$(date +%s.%N)
        timeout 240 "$netlab" exec client env HOME="$cell/home" XDG_DATA_HOME="$cell/data" \
            XDG_CONFIG_HOME="$cell/config" RATEMARK_RESOURCES="$resources" \
            /usr/bin/time -f 'cpu %U %S' -o "$cell/time.txt" \
            "$cli" --api-url http://198.18.2.2:8000/api/macos/ --custom-host 198.18.2.2 --custom-port 8080 \
            --skip-environment-check --json --lang en --app-log "$cell/app.log" >"$cell/out.json" 2>"$cell/err.txt" || true
        dl_rm=$(core_share "$dl0" "$(delayline_cpu)" "$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')")
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
        read -r latency down up < <(python3 -c '
import json, sys
try:
    d = json.loads(open(sys.argv[1]).read().strip().splitlines()[-1])
    print(d["latency_ms"], "%.1f" % (d["download_kbps"] / 1000), "%.1f" % (d["upload_kbps"] / 1000))
except Exception:
    print("- - -")' "$cell/out.json")
        # Streams at the end of the download pretest, and at the end of the
        # download phase: it opens the pretest's count and may add more (the
        # log's Polish lines are fixed texts).
        streams=$(sed -n '/PRETEST DOWNLOAD/,/PRETEST UPLOAD/p' "$cell/app.log" 2>/dev/null |
            grep -o 'liczba połączeń: [0-9]*' | tail -n 1 | grep -o '[0-9]*$' || true)
        added=$(sed -n '/TEST WŁAŚCIWY/,/prędkość download:/p' "$cell/app.log" 2>/dev/null |
            awk -F'liczba: ' '/Dodano nowe połączenia/ { n += $2 } END { print n + 0 }')
        phase_streams=$((${streams:-0} + ${added:-0}))
        buffer=$(sed -n 's/.*BUFFER DELAY (Download \/ Upload): \([0-9.]*\) ms \/ \([0-9.]*\) ms.*/\1\/\2/p' "$cell/app.log" 2>/dev/null)
        # The server's view of the upload phase: its last five upload connections
        # (the phase's streams), bytes received over their lifetime, which starts
        # about 2 s before the client's phase window.
        server_up=$(python3 -c '
import re, sys
ups = [(int(m.group(1)), int(m.group(2))) for m in
       re.finditer(r" upload sent=\d+ received=(\d+) ms=(\d+)", open(sys.argv[1], errors="replace").read())]
ups = ups[-5:]
print("%.1f" % (sum(r for r, _ in ups) * 8 / (max(ms for _, ms in ups) / 1000) / 1e6) if ups else "-")' "$cell/server.log" 2>/dev/null || echo "-")
        cpu=$(awk '/^cpu/ { printf "%.2f", $2 + $3 }' "$cell/time.txt" 2>/dev/null)
        dl0=$(delayline_cpu)
        idown=$(iperf_mbps -R)
        dl_p8=$(core_share "$dl0" "$(delayline_cpu)" "$iperf_seconds")
        isame="-"
        dl_same="-"
        if ((phase_streams > 0)); then
            dl0=$(delayline_cpu)
            isame=$(iperf_mbps -R -P "$phase_streams")
            dl_same=$(core_share "$dl0" "$(delayline_cpu)" "$iperf_seconds")
        fi
        iup=$(iperf_mbps)
        "$netlab" down >/dev/null
        if [[ -n $keep ]]; then mkdir -p "$keep" && cp -r "$cell" "$keep/"; fi
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
            "$rate" "$delay" "$load" "$latency" "${streams:--}/$phase_streams" "${buffer:--}" \
            "$down" "$idown" "$(ratio "$down" "$idown")" "$isame" "$(ratio "$down" "$isame")" \
            "$up" "$iup" "$(ratio "$up" "$iup")" "$server_up" "$(ratio "$up" "$server_up")" "${cpu:--}" \
            "$dl_rm / $dl_p8 / $dl_same"
    done
done
