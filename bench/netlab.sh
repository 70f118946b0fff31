#!/usr/bin/env bash
# netlab.sh: a client — router — server test link in private network namespaces,
# with a rate (tbf) and a one-way delay (ratemark-delayline) on the router.
set -euo pipefail

usage() {
    cat <<'TEXT'
usage: bench/netlab.sh up RATE DELAY [CAP_BYTES]
       bench/netlab.sh down
       bench/netlab.sh exec client|router|server CMD [ARG...]
       bench/netlab.sh status

  up      builds three namespaces joined by veth pairs:
            client 198.18.1.2/24 -- 198.18.1.1 router 198.18.2.1 -- 198.18.2.2/24 server
          RATE is Mbit/s on the router's egress each way (tbf; 0 = unshaped),
          DELAY is the one-way delay in ms (decimals allowed) added by the
          delay line to every forwarded packet, so the round trip grows by
          2 x DELAY. CAP_BYTES caps the delay line's queue (default none).
  down    stops the delay line (by its PID) and deletes the namespaces.
  exec    runs CMD inside one of the namespaces (no shell is involved).
  status  namespaces, delay-line process, qdisc counters.

  Environment:
    NETLAB_ID         instance name (default 0); namespaces are
                      rmlab-<ID>-client|router|server, state in
                      ${TMPDIR:-/tmp}/rmlab-<ID>/. Give every concurrent user its own.
    NETLAB_DELAYLINE  path of ratemark-delayline (default: build*/bin beside this script,
                      sanitizer builds skipped)
    NETLAB_RT         0 runs the delay line without real-time priority (default 1)

  Needs root (ip netns) and /dev/net/tun.
  Only addresses in 198.18.0.0/15 are used and nothing is added to the
  calling namespace.

  Limits measured on this 2-core machine (a busy VM, load average ~16),
  iperf3 -P 8 through an unshaped link (RATE 0): 1.9-2.8 Gbit/s at one-way
  delays of 0-40 ms, the delay line itself using about 40% of one core at
  2.5 Gbit/s (segmentation offload hands it ~40 KB frames). So RATE up to
  1000 is set by tbf, not by the delay line; above ~1500 the machine is the
  bottleneck. tbf counts Ethernet frames, so TCP goodput tops out near 0.956
  x RATE (1448 payload bytes per 1514-byte frame).
  Many streams cost more per byte: under a rate limit TCP sizes its offload
  frames by its pacing rate, so at RATE 1000 and 10 ms iperf3 -R -P 24 hands
  the delay line 3.4 KB frames where -P 8 hands it 9.9 KB, 2.3 times the
  packets. The delay line's thread also carries the kernel work each write
  sets off (forwarding, tbf, the receiver's TCP), so with 24 streams it fills
  one core and the link carries about 770 Mbit/s instead of 880 (-P 8).
  Compare a client with iperf3 at the same stream count.
  Timing: a packet leaves on average 0.01-1.5 ms after its due time; vCPU
  stalls of this VM add single outliers of up to ~150 ms (a bare SCHED_FIFO
  sleeper sees 40 ms stalls too), so judge delays by the minimum RTT.
TEXT
}

id=${NETLAB_ID:-0}
if [[ ! $id =~ ^[A-Za-z0-9_]{1,12}$ ]]; then
    echo "netlab: NETLAB_ID must be 1..12 letters, digits or _" >&2
    exit 2
fi
ns_client="rmlab-$id-client"
ns_router="rmlab-$id-router"
ns_server="rmlab-$id-server"
state="${TMPDIR:-/tmp}/rmlab-$id"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

find_delayline() {
    if [[ -n ${NETLAB_DELAYLINE:-} ]]; then
        echo "$NETLAB_DELAYLINE"
        return
    fi
    local candidate
    # Sanitizer builds run several times slower; never pick one by accident.
    for candidate in "$here"/../build/bin/ratemark-delayline "$here"/../build-*/bin/ratemark-delayline; do
        [[ $candidate == *-asan/* || $candidate == *-tsan/* ]] && continue
        if [[ -x $candidate ]]; then
            echo "$candidate"
            return
        fi
    done
    echo "netlab: ratemark-delayline not found; build it or set NETLAB_DELAYLINE" >&2
    exit 1
}

ns_exists() { ip netns list | awk '{print $1}' | grep -qx -- "$1"; }

# True when PID is this instance's delay line (its ready file lies in our
# state folder), so a recycled PID or another lab's process is never signalled.
is_our_delayline() {
    local pid=$1 line
    [[ -r /proc/$pid/cmdline ]] || return 1
    line=$(tr '\0' ' ' <"/proc/$pid/cmdline")
    [[ $line == *" --dev rmdl0 "* && $line == *" --ready-file $state/ready "* ]]
}

cmd_up() {
    local rate=${1:-} delay=${2:-} cap=${3:-0}
    if [[ ! $rate =~ ^[0-9]+$ ]] || ((rate > 100000)); then
        echo "netlab: RATE must be whole Mbit/s 0..100000" >&2
        exit 2
    fi
    if [[ ! $delay =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
        echo "netlab: DELAY must be milliseconds, e.g. 10 or 0.5" >&2
        exit 2
    fi
    if [[ ! $cap =~ ^[0-9]+$ ]]; then
        echo "netlab: CAP_BYTES must be a byte count" >&2
        exit 2
    fi
    local ns
    for ns in "$ns_client" "$ns_router" "$ns_server"; do
        if ns_exists "$ns"; then
            echo "netlab: namespace $ns exists; run down first or pick another NETLAB_ID" >&2
            exit 1
        fi
    done
    local delayline
    delayline=$(find_delayline)
    mkdir -p "$state"
    rm -f "$state/ready" "$state/delayline.pid"

    # From here on a failure leaves nothing half built.
    trap 'cmd_down >/dev/null 2>&1 || true' ERR
    ip netns add "$ns_client"
    ip netns add "$ns_router"
    ip netns add "$ns_server"
    # Each pair is made inside a lab namespace, never in the caller's.
    ip -n "$ns_client" link add c0 type veth peer name rc netns "$ns_router"
    ip -n "$ns_server" link add s0 type veth peer name rs netns "$ns_router"

    ip -n "$ns_client" addr add 198.18.1.2/24 dev c0
    ip -n "$ns_router" addr add 198.18.1.1/24 dev rc
    ip -n "$ns_router" addr add 198.18.2.1/24 dev rs
    ip -n "$ns_server" addr add 198.18.2.2/24 dev s0
    for ns in "$ns_client" "$ns_router" "$ns_server"; do ip -n "$ns" link set lo up; done
    ip -n "$ns_client" link set c0 up
    ip -n "$ns_server" link set s0 up
    ip -n "$ns_router" link set rc up
    ip -n "$ns_router" link set rs up
    ip -n "$ns_client" route add default via 198.18.1.1
    ip -n "$ns_server" route add default via 198.18.2.1

    # The router: forwarding on; reverse-path filtering off, since packets come
    # back out of the TUN device with sources that live behind rc and rs.
    ip netns exec "$ns_router" sysctl -qw net.ipv4.ip_forward=1
    ip netns exec "$ns_router" sysctl -qw net.ipv4.conf.all.rp_filter=0
    ip netns exec "$ns_router" sysctl -qw net.ipv4.conf.default.rp_filter=0
    ip netns exec "$ns_router" sysctl -qw net.ipv4.conf.rc.rp_filter=0
    ip netns exec "$ns_router" sysctl -qw net.ipv4.conf.rs.rp_filter=0

    # Real-time scheduling keeps the delay steady while the machine is busy.
    local rt_args=(--rt-priority 10)
    [[ ${NETLAB_RT:-1} == 0 ]] && rt_args=()
    ip netns exec "$ns_router" "$delayline" --dev rmdl0 --delay "$delay" --cap-bytes "$cap" "${rt_args[@]}" \
        --ready-file "$state/ready" >"$state/delayline.log" 2>&1 &
    local pid=$!
    echo "$pid" >"$state/delayline.pid"
    local waited=0
    until [[ -e $state/ready ]]; do
        if ! kill -0 "$pid" 2>/dev/null || ((waited >= 50)); then
            echo "netlab: the delay line did not start:" >&2
            cat "$state/delayline.log" >&2
            false
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    ip netns exec "$ns_router" sysctl -qw net.ipv4.conf.rmdl0.rp_filter=0
    ip -n "$ns_router" link set rmdl0 up
    ip -n "$ns_router" link set rmdl0 txqueuelen 10000
    # Packets that arrive on a veth go into the TUN device; what the delay line
    # writes back arrives on rmdl0 and takes the main table to its real exit.
    ip -n "$ns_router" route add default dev rmdl0 table 100
    ip -n "$ns_router" rule add iif rc lookup 100 priority 100
    ip -n "$ns_router" rule add iif rs lookup 100 priority 101

    if ((rate > 0)); then
        # Buffer: one bandwidth-delay product of the round trip (at least 1 ms
        # worth and 64 KiB) plus the burst; burst: 1 ms of data, at least one
        # offload frame so that big frames are not split needlessly.
        local bytes_per_ms=$((rate * 125))
        local burst=$((bytes_per_ms > 65536 ? bytes_per_ms : 65536))
        local rtt_ms
        rtt_ms=$(awk -v d="$delay" 'BEGIN { r = 2 * d; if (r < 1) r = 1; printf "%d", r + 0.999 }')
        local bdp=$((bytes_per_ms * rtt_ms))
        local limit=$(((bdp > 65536 ? bdp : 65536) + burst))
        for dev in rc rs; do
            ip netns exec "$ns_router" tc qdisc add dev "$dev" root tbf rate "${rate}mbit" burst "$burst" limit "$limit"
        done
    fi
    trap - ERR
    printf 'rate=%s delay=%s cap=%s\n' "$rate" "$delay" "$cap" >"$state/config"
    echo "netlab $id up: client 198.18.1.2 -- router -- server 198.18.2.2, ${rate} Mbit/s, ${delay} ms one way"
}

cmd_down() {
    local pidfile="$state/delayline.pid"
    if [[ -r $pidfile ]]; then
        local pid
        pid=$(<"$pidfile")
        if [[ $pid =~ ^[0-9]+$ ]] && is_our_delayline "$pid"; then
            kill -TERM "$pid"
            local waited=0
            while kill -0 "$pid" 2>/dev/null && ((waited < 50)); do
                sleep 0.1
                waited=$((waited + 1))
            done
            if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
            wait "$pid" 2>/dev/null || true
        fi
        rm -f "$pidfile"
        [[ -r $state/delayline.log ]] && cat "$state/delayline.log"
    fi
    local ns
    for ns in "$ns_client" "$ns_router" "$ns_server"; do
        if ns_exists "$ns"; then ip netns del "$ns"; fi
    done
    rm -rf "$state"
}

cmd_exec() {
    local which=${1:-}
    shift || true
    local ns
    case $which in
        client) ns=$ns_client ;;
        router) ns=$ns_router ;;
        server) ns=$ns_server ;;
        *)
            echo "netlab: exec needs client, router or server" >&2
            exit 2
            ;;
    esac
    if (($# == 0)); then
        echo "netlab: exec needs a command" >&2
        exit 2
    fi
    exec ip netns exec "$ns" "$@"
}

cmd_status() {
    local ns
    for ns in "$ns_client" "$ns_router" "$ns_server"; do
        if ns_exists "$ns"; then echo "namespace $ns: present"; else echo "namespace $ns: absent"; fi
    done
    [[ -r $state/config ]] && cat "$state/config"
    if [[ -r $state/delayline.pid ]]; then
        local pid
        pid=$(<"$state/delayline.pid")
        if is_our_delayline "$pid"; then echo "delay line: running, pid $pid"; else echo "delay line: not running"; fi
    fi
    if ns_exists "$ns_router"; then
        ip netns exec "$ns_router" tc -s qdisc show dev rc
        ip netns exec "$ns_router" tc -s qdisc show dev rs
    fi
}

case ${1:-} in
    up) shift; cmd_up "$@" ;;
    down) cmd_down ;;
    exec) shift; cmd_exec "$@" ;;
    status) cmd_status ;;
    -h | --help | help) usage ;;
    *)
        usage >&2
        exit 2
        ;;
esac
