#!/usr/bin/env python3
"""Accuracy of ratemark-cli against iperf3 over the same shaped link.

    bench_accuracy.py BUILD_BIN [RATE_MBIT ...]      (root; default rates 50 200 1000 0)

Two network namespaces made here, joined by a veth pair (198.18.0.1 server,
198.18.0.2 client); both ends shaped with tc tbf at the rate (0 = unshaped).
For each rate: one full ratemark-cli run against ratemark-server, then
iperf3 -P 8 (upload) and -P 8 -R (download) for 10 s each. Prints each figure,
the ratio Ratemark / iperf3 and the client's CPU seconds. Nothing leaves the
two namespaces; every process started here is stopped by its PID.
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER_IP, CLIENT_IP = "198.18.0.1", "198.18.0.2"


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    bin_dir = os.path.abspath(sys.argv[1])
    rates = [int(r) for r in sys.argv[2:]] or [50, 200, 1000, 0]
    if os.geteuid() != 0 or not shutil.which("iperf3") or not shutil.which("tc"):
        print("skipped: needs root, iperf3 and tc")
        return 0
    tag = str(os.getpid())
    srv, cli = "rmk-acc-s-" + tag, "rmk-acc-c-" + tag
    vs, vc = "rmkas" + tag, "rmkac" + tag
    started = []
    work = tempfile.mkdtemp()
    try:
        ip("netns", "add", srv)
        ip("netns", "add", cli)
        ip("link", "add", vs, "type", "veth", "peer", "name", vc)
        ip("link", "set", vs, "netns", srv)
        ip("link", "set", vc, "netns", cli)
        for ns, dev, addr in ((srv, vs, SERVER_IP), (cli, vc, CLIENT_IP)):
            ip("-n", ns, "addr", "add", addr + "/24", "dev", dev)
            ip("-n", ns, "link", "set", dev, "up")
            ip("-n", ns, "link", "set", "lo", "up")
        ip("-n", cli, "route", "add", "default", "via", SERVER_IP)

        catalogue = os.path.join(work, "catalogue.json")
        with open(catalogue, "w") as out:
            json.dump({"version": "1.0.0", "multi": 1, "sort": 0, "isp": "bench", "org": "bench", "lon": 19.9,
                       "lat": 50.0, "servers": [{"id": 1, "host": SERVER_IP, "port": 18081, "name": "Bench",
                                                 "city": "Veth", "longitude": 199449000, "latitude": 500647000,
                                                 "assign": 1}]}, out)
        server = subprocess.Popen(["ip", "netns", "exec", srv, os.path.join(bin_dir, "ratemark-server"), "--bind",
                                   SERVER_IP, "--stream-port", "18081", "--api-port", "18000", "--catalogue",
                                   catalogue, "--results-db", os.path.join(work, "results.db"), "--quiet"],
                                  stdout=subprocess.PIPE, text=True)
        started.append(server)
        server.stdout.readline()
        iperf = subprocess.Popen(["ip", "netns", "exec", srv, "iperf3", "-s", "-B", SERVER_IP],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(iperf)
        time.sleep(0.5)

        print("%-9s %12s %12s %7s %12s %12s %7s %8s" % ("rate", "rm down", "iperf down", "ratio", "rm up",
                                                        "iperf up", "ratio", "cpu s"))
        for rate in rates:
            for ns, dev in ((srv, vs), (cli, vc)):
                subprocess.run(["tc", "-n", ns, "qdisc", "del", "dev", dev, "root"], stderr=subprocess.DEVNULL)
                if rate:
                    subprocess.run(["tc", "-n", ns, "qdisc", "add", "dev", dev, "root", "tbf", "rate",
                                    "%dmbit" % rate, "burst", "%dkb" % max(32, rate), "latency", "50ms"],
                                   check=True)
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"),
                       XDG_CONFIG_HOME=os.path.join(work, "config"), HOME=os.path.join(work, "home"))
            env.setdefault("RATEMARK_RESOURCES", os.path.join(ROOT, "resources"))
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            run = subprocess.run(["ip", "netns", "exec", cli, os.path.join(bin_dir, "ratemark-cli"), "--api-url",
                                  "http://%s:18000/api/macos/" % SERVER_IP, "--json"],
                                 capture_output=True, text=True, env=env, timeout=400)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            lines = [l for l in run.stdout.splitlines() if l.startswith("{")]
            report = json.loads(lines[-1]) if lines else {"download_kbps": 0, "upload_kbps": 0}

            def iperf3(reverse):
                args = ["ip", "netns", "exec", cli, "iperf3", "-c", SERVER_IP, "-P", "8", "-t", "10", "-J"]
                out = subprocess.run(args + (["-R"] if reverse else []), capture_output=True, text=True,
                                     timeout=60).stdout
                return json.loads(out)["end"]["sum_received"]["bits_per_second"] / 1000.0

            down, up = iperf3(True), iperf3(False)
            print("%-9s %12.0f %12.0f %7.3f %12.0f %12.0f %7.3f %8.2f" % (
                "%d Mb/s" % rate if rate else "unshaped", report["download_kbps"], down,
                report["download_kbps"] / down if down else 0, report["upload_kbps"], up,
                report["upload_kbps"] / up if up else 0, cpu), flush=True)
    finally:
        for process in started:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        subprocess.run(["ip", "netns", "del", srv], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "netns", "del", cli], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
