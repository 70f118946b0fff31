#!/usr/bin/env python3
"""Figures of the reference server under abuse, for comparing builds.

  bench_server_abuse.py --server PATH/ratemark-server [--rows N] [--bodies N]

1. time to answer an init while 64 slow connections (8 addresses of
   127.0.0.0/8, 8 each) trickle request heads, one byte a second;
2. the server's peak RSS (VmHWM) while it lists 10,000 rows of about 60 KB;
3. growth of the results store under 300 rejected bodies of about 1 MiB.

Only 127.0.0.0/8 is used; the server is a child ended by its own PID.
"""
import argparse
import http.client
import os
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time

INIT_LIMIT_S = 30


def start(server, db):
    p = subprocess.Popen([server, "--bind", "127.0.0.1", "--api-port", "0", "--stream-port", "0",
                          "--results-db", db, "--quiet"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    words = p.stdout.readline().split()
    return p, int(words[words.index("api") + 1])


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def raw_init(port, timeout):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    body = b"action=init&app=bench"
    s.sendall(b"POST /api/macos/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
              b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return data.startswith(b"HTTP/1.1 200")


def slow_init(server, tmp):
    p, port = start(server, os.path.join(tmp, "slow.db"))
    slow = []
    try:
        for peer in range(8):
            for _ in range(8):
                s = socket.socket()
                s.bind((f"127.0.0.{10 + peer}", 0))
                s.settimeout(2)
                try:
                    s.connect(("127.0.0.1", port))
                    slow.append(s)
                except OSError:
                    s.close()
        head = b"POST /api/macos/ HTTP/1.1\r\nHost: x\r\nX-Pad: "
        for i in range(3):
            for s in slow:
                try:
                    s.send(head[i:i + 1])
                except OSError:
                    pass
            time.sleep(1)
        started = time.monotonic()
        try:
            ok = raw_init(port, INIT_LIMIT_S)
        except OSError:
            ok = False
        took = time.monotonic() - started
        return (f"{took:.3f} s" if ok else f"no answer in {took:.0f} s")
    finally:
        for s in slow:
            s.close()
        stop(p)


def listing_rss(server, tmp, rows):
    db = os.path.join(tmp, "list.db")
    p, port = start(server, db)  # creates the schema
    stop(p)
    misc = '{"x":"' + "a" * 60000 + '"}'
    con = sqlite3.connect(db)
    con.executemany(
        "INSERT INTO submissions(received_at, remote_addr, verdict, http_status, error,"
        " action, download, misc, matched_key, raw_body)"
        " VALUES('2024-01-01T00:00:00Z','127.0.0.1','accepted',200,'','mresult',?,?,'k','')",
        ((str(i), misc) for i in range(rows)))
    con.commit()
    con.close()
    p, port = start(server, db)
    try:
        before = hwm_kib(p.pid)
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        c.request("GET", f"/api/results?limit={rows}")
        r = c.getresponse()
        size = 0
        while True:
            chunk = r.read(1 << 20)
            if not chunk:
                break
            size += len(chunk)
        c.close()
        return before, hwm_kib(p.pid), size
    finally:
        stop(p)


def rejected_growth(server, tmp, bodies):
    db = os.path.join(tmp, "rejected.db")
    p, port = start(server, db)

    def store():
        return sum(os.path.getsize(db + s) for s in ("", "-wal") if os.path.exists(db + s))
    try:
        before = store()
        body = ("action=mresult&session=x&misc=" + "a" * (1024 * 1024 - 64)).encode()
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        started = time.monotonic()
        for _ in range(bodies):
            c.request("POST", "/api/macos/", body,
                      {"Content-Type": "application/x-www-form-urlencoded"})
            c.getresponse().read()
        took = time.monotonic() - started
        c.close()
        return store() - before, took
    finally:
        stop(p)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--rows", type=int, default=10000)
    ap.add_argument("--bodies", type=int, default=300)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        print(f"init under 64 slow connections: {slow_init(a.server, tmp)}", flush=True)
        before, peak, size = listing_rss(a.server, tmp, a.rows)
        print(f"listing {a.rows} rows ({size / 1e6:.0f} MB answer): peak RSS {peak / 1024:.1f} MiB"
              f" (before the listing {before / 1024:.1f} MiB)", flush=True)
        grown, took = rejected_growth(a.server, tmp, a.bodies)
        print(f"store growth under {a.bodies} rejected 1 MiB bodies: {grown / 1e6:.1f} MB"
              f" in {took:.1f} s", flush=True)


if __name__ == "__main__":
    main()
