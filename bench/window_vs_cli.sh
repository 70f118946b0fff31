#!/usr/bin/env bash
# The desktop window against the CLI on the same links, in one run: loopback
# (a private network namespace made here) and a bench/netlab.sh link. Each
# front end makes one whole measurement against ratemark-server from a fresh
# home; the window runs offscreen, driven by its hidden --measure-once flag,
# which also reports how busy its main thread was during each phase (CPU time
# of the main thread over the phase's wall time).
#
#   usage: bench/window_vs_cli.sh BIN_DIR [RATE_MBIT [ONE_WAY_DELAY_MS]]   (default 1000 5)
#   env:   REPEAT=N  measurements per front end and link (default 1, at most 5)
#          SKIP_NETLAB=1 / SKIP_LOOPBACK=1
# BIN_DIR holds ratemark, ratemark-cli, ratemark-server (and ratemark-delayline
# for netlab). Root needed. Nothing leaves the namespaces made here; every
# process started here is stopped by its PID.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

if [[ ${1:-} == --loopback-leg ]]; then
    leg=loopback
    shift
fi
bin=$(cd "${1:?usage: window_vs_cli.sh BIN_DIR [RATE_MBIT [ONE_WAY_DELAY_MS]]}" && pwd)
rate=${2:-1000}
delay=${3:-5}
repeat=${REPEAT:-1}
[[ $repeat =~ ^[1-5]$ ]] || { echo "REPEAT must be 1..5" >&2; exit 2; }
for tool in ratemark ratemark-cli ratemark-server; do
    [[ -x $bin/$tool ]] || { echo "window_vs_cli: $bin/$tool missing" >&2; exit 2; }
done
resources=${RATEMARK_RESOURCES:-$bin/../share/ratemark}
[[ $(id -u) == 0 ]] || { echo "window_vs_cli: needs root (namespaces)" >&2; exit 77; }

work=$(mktemp -d)
server_pid=""
cleanup() {
    if [[ -n $server_pid ]]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [[ -z ${leg:-} && -n ${NETLAB_ID:-} ]]; then "$here/netlab.sh" down >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

catalogue() {  # HOST PORT FILE
    printf '{"version":"1.0.0","multi":1,"sort":0,"isp":"bench","org":"bench","lon":19.9,"lat":50.0,"servers":[{"id":1,"host":"%s","port":%s,"name":"Bench","city":"Lab","longitude":199449000,"latitude":500647000,"assign":1}]}\n' \
        "$1" "$2" >"$3"
}

# start_server PREFIX... -- HOST : ratemark-server with a one-server catalogue.
start_server() {
    local host=$1
    shift
    catalogue "$host" 18081 "$work/catalogue.json"
    "$@" "$bin/ratemark-server" --bind "$host" --api-port 18000 --stream-port 18081 \
        --catalogue "$work/catalogue.json" --results-db "$work/results.db" --quiet \
        >"$work/server.out" 2>"$work/server.err" &
    server_pid=$!
    for _ in $(seq 1 100); do
        grep -q '^ready' "$work/server.out" 2>/dev/null && return 0
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/server.err" >&2
    return 1
}

stop_server() {
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

# measure LABEL HOST PREFIX... : one CLI run and one window run per repeat,
# each printing one JSON line into $work/LABEL-{cli,window}-N.json.
measure() {
    local label=$1 host=$2
    shift 2
    local api="http://$host:18000/api/macos/"
    for n in $(seq 1 "$repeat"); do
        for front in cli window; do
            local home="$work/home-$label-$front-$n"
            mkdir -p "$home/Documents"
            local cmd=("$bin/ratemark-cli" --json)
            [[ $front == window ]] && cmd=("$bin/ratemark" --measure-once)
            timeout 300 "$@" env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
                XDG_DOCUMENTS_DIR="$home/Documents" RATEMARK_API_URL="$api" RATEMARK_RESOURCES="$resources" \
                QT_QPA_PLATFORM=offscreen LANG=en_GB.UTF-8 \
                "${cmd[@]}" >"$work/$label-$front-$n.out" 2>"$work/$label-$front-$n.err" || true
            grep '^{' "$work/$label-$front-$n.out" | tail -n 1 >"$work/$label-$front-$n.json" || true
            if [[ ! -s $work/$label-$front-$n.json ]]; then
                echo "window_vs_cli: $label $front run $n gave no figures:" >&2
                tail -n 5 "$work/$label-$front-$n.err" >&2
            fi
        done
    done
    python3 - "$work" "$label" "$repeat" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import json, sys
work, label, repeat, load = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
def read(front, n):
    try:
        return json.loads(open("%s/%s-%s-%d.json" % (work, label, front, n)).read())
    except Exception:
        return None
def busy(d, key):
    v = d.get(key) if d else None
    return "%.1f%%" % (v["busy"] * 100) if v else "-"
for n in range(1, repeat + 1):
    cli, win = read("cli", n), read("window", n)
    for name, d in (("cli", cli), ("window", win)):
        if not d:
            print("| %s | %d | %s | - | - | - | - | - | - | - | %s |" % (label, n, name, load))
            continue
        down, up = d.get("download_kbps", 0) / 1000.0, d.get("upload_kbps", 0) / 1000.0
        rd = ru = "-"
        if name == "window" and cli and cli.get("download_kbps") and cli.get("upload_kbps"):
            rd = "%+.1f%%" % ((d["download_kbps"] / cli["download_kbps"] - 1) * 100)
            ru = "%+.1f%%" % ((d["upload_kbps"] / cli["upload_kbps"] - 1) * 100)
        print("| %s | %d | %s | %s | %.1f | %.1f | %s | %s | %s | %s | %s |" % (
            label, n, name, d.get("latency_ms", "-"), down, up, rd, ru,
            busy(d, "main_thread_download"), busy(d, "main_thread_upload"), load), flush=True)
PY
}

if [[ ${leg:-} == loopback ]]; then
    ip link set lo up
    start_server 127.0.0.1
    measure loopback 127.0.0.1
    stop_server
    exit 0
fi

echo "| link | run | front end | latency ms | down Mb/s | up Mb/s | down vs CLI | up vs CLI | main thread busy, download | main thread busy, upload | load 1/5/15 min |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
if [[ -z ${SKIP_LOOPBACK:-} ]]; then
    unshare --net "$0" --loopback-leg "$bin" "$rate" "$delay"
fi
if [[ -z ${SKIP_NETLAB:-} ]]; then
    export NETLAB_ID=wvc$$
    export NETLAB_DELAYLINE=${NETLAB_DELAYLINE:-$bin/ratemark-delayline}
    "$here/netlab.sh" up "$rate" "$delay" >/dev/null
    start_server 198.18.2.2 "$here/netlab.sh" exec server
    measure "netlab-$rate-Mbit-$delay-ms" 198.18.2.2 "$here/netlab.sh" exec client
    stop_server
    "$here/netlab.sh" down >/dev/null
fi
