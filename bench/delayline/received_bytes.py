#!/usr/bin/env python3
"""What a server namespace's TCP sockets on one port have received, over time.

    received_bytes.py NETNS PORT SECONDS OUT      (root)

Every 100 ms, until SECONDS pass or it is stopped: one line "MONO_NS BYTES"
to OUT, BYTES being what the sockets whose local port is PORT have received
since the sampling began (bytes_received; a closed socket keeps its last count). MONO_NS is CLOCK_MONOTONIC, the clock the client's
diagnostics use, so a client's window can be looked up in the file.

    received_bytes.py --window OUT START_NS END_NS

prints the bytes received between the two instants (linear between samples).
"""
import re
import subprocess
import sys
import time


def sample(netns, port, seen):
    """Adds each socket's latest count to `seen` (by peer), returns the sum: a
    socket that closes keeps what it received, so the total never falls."""
    out = subprocess.run(["ip", "netns", "exec", netns, "ss", "-tinH", "sport", "=", ":%d" % port],
                         capture_output=True, text=True).stdout
    peer = None
    for line in out.splitlines():
        fields = line.split()
        if not line[:1].isspace() and len(fields) >= 5:
            peer = fields[4]
            continue
        received = re.search(r"bytes_received:(\d+)", line)
        if peer and received:
            seen[peer] = max(seen.get(peer, 0), int(received.group(1)))
    return sum(seen.values())


def at(samples, ns):
    for (t0, b0), (t1, b1) in zip(samples, samples[1:]):
        if t0 <= ns <= t1:
            return b0 + (b1 - b0) * (ns - t0) / max(1, t1 - t0)
    return None


def main():
    if sys.argv[1:2] == ["--window"]:
        samples = [tuple(map(int, line.split())) for line in open(sys.argv[2]) if line.strip()]
        start, end = at(samples, int(float(sys.argv[3]))), at(samples, int(float(sys.argv[4])))
        print("-" if start is None or end is None else "%.0f" % (end - start))
        return 0
    netns, port, seconds, path = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    deadline = time.monotonic() + seconds
    seen = {}
    with open(path, "w") as out:
        while time.monotonic() < deadline:
            before = time.monotonic_ns()
            total = sample(netns, port, seen)
            # The middle of the reading stands for it.
            out.write("%d %d\n" % ((before + time.monotonic_ns()) // 2, total))
            out.flush()
            time.sleep(0.1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
