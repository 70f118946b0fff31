#!/usr/bin/env bash
# Accuracy through realistic links: for each RATE x DELAY, one ratemark-cli
# run against ratemark-server, then iperf3 -P 8 each way on the same link, and
# iperf3 download again with as many streams as Ratemark's download phase ended
# with (many paced streams cost the link more per byte, see netlab.sh help).
# Beside each run the delay line's share of one core, so a row where the link
# itself ran out of CPU shows as such. Everything runs inside bench/netlab.sh
# namespaces; every run is bounded.
# The upload figure is also set against what the server's sockets received in
# the client's own window (its diagnostics give the window on the monotonic
# clock), and the client's peak resident memory is shown.
#   usage: netlab_accuracy.sh [-t IPERF_SECONDS] [-l SOCKET_BUFFER_MAX] "RATES" "DELAYS"
#          -l sets net.core.wmem_max and rmem_max (machine-wide: they are not
#          per namespace) for the run and restores them after; 212992 is a
#          stock desktop kernel's value
#   env:   RATEMARK_CLI, RATEMARK_SERVER (default build/bin/...), NETLAB_KEEP=DIR
#          keeps every cell's logs
set -euo pipefail

iperf_seconds=10
buffer_max=""
while [[ ${1:-} == -t || ${1:-} == -l ]]; do
    if [[ $1 == -t ]]; then iperf_seconds=$2; else buffer_max=$2; fi
    shift 2
done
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
sampler_pid=""
saved_wmem=$(sysctl -n net.core.wmem_max)
saved_rmem=$(sysctl -n net.core.rmem_max)
cleanup() {
    if [[ -n $server_pid ]]; then kill -TERM "$server_pid" 2>/dev/null || true; fi
    if [[ -n $sampler_pid ]]; then kill -TERM "$sampler_pid" 2>/dev/null || true; fi
    if [[ -n $buffer_max ]]; then
        sysctl -qw net.core.wmem_max="$saved_wmem" net.core.rmem_max="$saved_rmem" || true
    fi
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

if [[ -n $buffer_max ]]; then
    sysctl -qw net.core.wmem_max="$buffer_max" net.core.rmem_max="$buffer_max"
fi
echo "socket buffer caps: wmem_max $(sysctl -n net.core.wmem_max), rmem_max $(sysctl -n net.core.rmem_max)"
printf '| rate | one-way ms | load | latency ms | streams pretest/phase | buffer delay ms d/u | ratemark down | iperf3 -P 8 down | ratio | iperf3 same streams down | ratio | ratemark up | iperf3 -P 8 up | ratio | server-received up | up / server window | client CPU s | client peak RSS MB | delay line core: ratemark / -P 8 / same streams |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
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
        python3 "$here/received_bytes.py" "rmlab-$NETLAB_ID-server" 8080 240 "$cell/received.txt" &
        sampler_pid=$!
        dl0=$(delayline_cpu)
        t0=$(date +%s.%N)
        timeout 240 "$netlab" exec client env HOME="$cell/home" XDG_DATA_HOME="$cell/data" \
            XDG_CONFIG_HOME="$cell/config" RATEMARK_RESOURCES="$resources" RATEMARK_DEBUG=1 \
            /usr/bin/time -f 'cpu %U %S rss %M' -o "$cell/time.txt" \
            "$cli" --api-url http://198.18.2.2:8000/api/macos/ --custom-host 198.18.2.2 --custom-port 8080 \
            --skip-environment-check --json --lang en --app-log "$cell/app.log" >"$cell/out.json" 2>"$cell/err.txt" || true
        dl_rm=$(core_share "$dl0" "$(delayline_cpu)" "$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')")
        kill -TERM "$server_pid" "$sampler_pid" 2>/dev/null || true
        wait "$server_pid" "$sampler_pid" 2>/dev/null || true
        server_pid=""
        sampler_pid=""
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
        # The server's view of the upload phase: bytes its sockets received
        # between the instants the client's figure starts and ends.
        read -r wstart wend wbytes < <(sed -n 's/^UPLOAD WINDOW: start \([0-9]*\) ns, end \([0-9]*\) ns, bytes \([0-9]*\)$/\1 \2 \3/p' \
            "$cell/err.txt" | tail -n 1)
        server_bytes=$(python3 "$here/received_bytes.py" --window "$cell/received.txt" "${wstart:-0}" "${wend:-0}" 2>/dev/null || echo "-")
        server_up="-"
        up_server="-"
        if [[ -n ${wbytes:-} && $server_bytes != "-" ]]; then
            server_up=$(awk -v b="$server_bytes" -v s="$wstart" -v e="$wend" 'BEGIN { printf "%.1f", b * 8 / ((e - s) / 1e9) / 1e6 }')
            up_server=$(ratio "$wbytes" "$server_bytes")
        fi
        rss=$(awk '/^cpu/ { printf "%.1f", $5 / 1024 }' "$cell/time.txt" 2>/dev/null)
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
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
            "$rate" "$delay" "$load" "$latency" "${streams:--}/$phase_streams" "${buffer:--}" \
            "$down" "$idown" "$(ratio "$down" "$idown")" "$isame" "$(ratio "$down" "$isame")" \
            "$up" "$iup" "$(ratio "$up" "$iup")" "$server_up" "$up_server" "${cpu:--}" "${rss:--}" \
            "$dl_rm / $dl_p8 / $dl_same"
    done
done
