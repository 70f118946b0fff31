#!/usr/bin/env python3
"""End-to-end measurement runs: ratemark-cli against ratemark-server on loopback
inside a private network namespace that this script creates for itself.

    run_e2e.py BUILD_BIN SCENARIO

Scenarios: full, pretest_failure, download_no_data, cancel_in_upload,
submission_500. Every scenario but "full" uses shorter phases through
RATEMARK_TEST_PHASE_SECONDS. Exit status 77 = skipped (no namespace here).
"""
import http.server
import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FakeStreamServer:
    """A stream port with a fault: answers the probe and serves downloads, but
    refuses uploads ("refuse_upload") or stops sending downloads once an upload
    was seen ("download_dies")."""

    def __init__(self, mode):
        self.mode = mode
        self.upload_seen = threading.Event()
        self.stop = threading.Event()
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(128)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self.accept_loop, daemon=True)
        self.thread.start()

    def accept_loop(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        conn.settimeout(0.5)
        deadline = time.monotonic() + 120
        try:
            line = b""
            while b"\n" not in line and time.monotonic() < deadline:
                try:
                    chunk = conn.recv(256)
                except socket.timeout:
                    continue
                if not chunk:
                    return
                line += chunk
            if line.startswith(b"Z"):
                conn.sendall(b"A\n")
                return
            if line.startswith(b"UPLOADTCP"):
                self.upload_seen.set()
                if self.mode == "refuse_upload":
                    return
                while time.monotonic() < deadline and not self.stop.is_set():
                    try:
                        if not conn.recv(1 << 16):
                            return
                    except socket.timeout:
                        pass
                return
            if line.startswith(b"DOWNLOADTCP"):
                block = b"x" * 32768
                while time.monotonic() < deadline and not self.stop.is_set():
                    if self.mode == "download_dies" and self.upload_seen.is_set():
                        time.sleep(0.1)  # keep the connection, send nothing
                        continue
                    try:
                        conn.sendall(block)
                    except OSError:
                        return
        finally:
            conn.close()

    def close(self):
        self.stop.set()
        self.sock.close()


class SubmissionFails(http.server.BaseHTTPRequestHandler):
    """Forwards init to the real API and answers every result with 500."""
    upstream = ""

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if b"action=mresult" in body:
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        request = urllib.request.Request(self.upstream, data=body, method="POST",
                                         headers={"Content-Type": self.headers.get("Content-Type", "")})
        with urllib.request.urlopen(request, timeout=10) as answer:
            payload = answer.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def log_message(self, *args):
        pass


def write_catalogue(path, ports):
    servers = [{"id": 10 + i, "host": "127.0.0.1", "port": port, "name": "E2E %d" % i, "city": "Loop",
                "longitude": 199449000, "latitude": 500647000, "assign": 1} for i, port in enumerate(ports)]
    with open(path, "w") as out:
        json.dump({"version": "1.0.0", "multi": len(ports), "sort": 0, "isp": "e2e", "org": "e2e",
                   "lon": 19.9, "lat": 50.0, "servers": servers}, out)


def start_server(bin_dir, work, stream_ports, catalogue_ports):
    api_port = free_port()
    catalogue = os.path.join(work, "catalogue.json")
    write_catalogue(catalogue, catalogue_ports)
    args = [os.path.join(bin_dir, "ratemark-server"), "--bind", "127.0.0.1", "--api-port", str(api_port),
            "--catalogue", catalogue, "--results-db", os.path.join(work, "results.db")]
    for port in stream_ports:
        args += ["--stream-port", str(port)]
    log = open(os.path.join(work, "server.err"), "w")
    server = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=log, text=True)
    line = server.stdout.readline()
    check(line.startswith("ready"), "server did not start: %r" % line)
    return server, "http://127.0.0.1:%d/api/macos/" % api_port


def stop(process):
    if process and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def cli_env(work, short):
    env = dict(os.environ)
    env.update({"XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "HOME": os.path.join(work, "home"), "LANGUAGE": "pl", "LANG": "C.UTF-8"})
    env.setdefault("RATEMARK_RESOURCES", os.path.join(ROOT, "resources"))
    if short:
        env["RATEMARK_TEST_PHASE_SECONDS"] = "3"
    else:
        env.pop("RATEMARK_TEST_PHASE_SECONDS", None)
    return env


def start_cli(bin_dir, work, api_url, short):
    """ratemark-cli with a JSON report on stdout and its log in work/app.log."""
    args = [os.path.join(bin_dir, "ratemark-cli"), "--api-url", api_url, "--json",
            "--app-log", os.path.join(work, "app.log")]
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=cli_env(work, short))


def read_app_log(work):
    app_log = os.path.join(work, "app.log")
    return open(app_log, encoding="utf-8").read() if os.path.exists(app_log) else ""


def run_cli(bin_dir, work, api_url, short, interrupt_when=None):
    cli = start_cli(bin_dir, work, api_url, short)
    if interrupt_when:
        deadline = time.monotonic() + 240
        while cli.poll() is None and time.monotonic() < deadline:
            if interrupt_when():
                cli.send_signal(signal.SIGINT)
                break
            time.sleep(0.05)
    try:
        out, err = cli.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        cli.kill()
        fail("ratemark-cli did not finish")
    lines = [l for l in out.splitlines() if l.strip()]
    report = json.loads(lines[-1]) if lines and lines[-1].startswith("{") else None
    return cli.returncode, report, read_app_log(work), err


def history_rows(work):
    for folder, _, files in os.walk(os.path.join(work, "data")):
        if "ratemark_database.db" in files:
            with sqlite3.connect(os.path.join(folder, "ratemark_database.db")) as db:
                return db.execute("SELECT * FROM sqlite_master WHERE type='table'").fetchall() and \
                    db.execute("SELECT count(*) FROM " + db.execute(
                        "SELECT name FROM sqlite_master WHERE type='table' LIMIT 1").fetchone()[0]).fetchone()[0]
    return 0


def server_bytes(work, role):
    """Bytes and longest duration of the server's connections of `role` in the
    measurement phase (those that ended after the first upload connection)."""
    lines = open(os.path.join(work, "server.err")).read().splitlines()
    # "<time> stream <peer> <role> sent=N received=N ms=N end=…"
    streams = [l for l in lines if " stream " in l and " sent=" in l]
    def field(line, name):
        return int(line.split(name + "=")[1].split()[0])
    first_upload = next((i for i, l in enumerate(streams) if " upload " in l), None)
    if role == "download":
        phase = [l for l in streams[first_upload:] if " download " in l] if first_upload is not None else []
        total = sum(field(l, "sent") for l in phase)
    else:
        uploads = [l for l in streams if " upload " in l]
        phase = uploads[5:]  # after the five pretest streams
        total = sum(field(l, "received") for l in phase)
    longest = max((field(l, "ms") for l in phase), default=0)
    return total, longest


def scenario(name, bin_dir, work):
    if name == "full":
        ports = [free_port(), free_port()]
        server, api = start_server(bin_dir, work, ports, ports)
        try:
            code, report, log, err = run_cli(bin_dir, work, api, short=False)
        finally:
            stop(server)
        check(code == 0, "exit %d\n%s" % (code, err))
        check(report is not None, "no JSON report")
        for key in ("latency_ms", "jitter_ms", "download_kbps", "upload_kbps", "server_id", "correct_measurement",
                    "submitted", "result_id", "history_saved"):
            check(key in report, "JSON lacks " + key)
        check(report["submitted"] and report["result_id"], "not accepted by the server: %s\n%s" % (report, log))
        check(report["history_saved"] and history_rows(work) == 1, "no history row")
        # Both catalogue servers rank equal (same assign and distance), so either may come first.
        check(report["server_id"] in (10, 11), "server id %s" % report["server_id"])
        check(report["latency_ms"] >= 1 and report["jitter_ms"] >= 0, "latency/jitter %s" % report)
        with sqlite3.connect(os.path.join(work, "results.db")) as db:
            tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'")]
            check(tables, "server stored nothing")
        for role, key in (("download", "download_kbps"), ("upload", "upload_kbps")):
            total, ms = server_bytes(work, role)
            check(total > 0 and ms > 0, "server counted no %s bytes" % role)
            counted = total * 8 / ms  # kbit/s over the connections' life
            ratio = report[key] / counted
            print("%s: client %d kbit/s, server %.0f kbit/s, ratio %.3f" % (role, report[key], counted, ratio))
            check(0.85 <= ratio <= 1.2, "%s differs from the server's count: ratio %.3f" % (role, ratio))
        check("WYNIK WYSŁANO. ID: " in log, "log lacks the submission line")
    elif name == "pretest_failure":
        fake = FakeStreamServer("refuse_upload")
        server, api = start_server(bin_dir, work, [free_port()], [fake.port])
        try:
            code, report, log, err = run_cli(bin_dir, work, api, short=True)
        finally:
            stop(server)
            fake.close()
        check(code == 1, "exit %d" % code)
        check("PRETEST ZAKOŃCZONY NIEPOWODZENIEM" in log, "log lacks the pretest failure:\n" + log)
        check(report and not report["submitted"] and not report["history_saved"], "report %s" % report)
        check(history_rows(work) == 0, "history row written")
    elif name == "download_no_data":
        fake = FakeStreamServer("download_dies")
        server, api = start_server(bin_dir, work, [free_port()], [fake.port])
        try:
            code, report, log, err = run_cli(bin_dir, work, api, short=True)
        finally:
            stop(server)
            fake.close()
        check(code == 1, "exit %d" % code)
        check("DOWNLOAD ZAKOŃCZONY NIEPOWODZENIEM" in log, "log lacks the download failure:\n" + log)
        check(report and not report["submitted"] and not report["history_saved"], "report %s" % report)
    elif name == "cancel_in_upload":
        ports = [free_port()]
        server, api = start_server(bin_dir, work, ports, ports)
        log_path = os.path.join(work, "server.err")
        def upload_phase_running():
            # The download phase's connections end before the upload phase opens its own.
            text = open(log_path).read()
            return text.count(" upload ") >= 5 and \
                text.count(" download ") > text.count(" download ", 0, text.find(" upload ")) and \
                text.rfind(" download ") > text.find(" upload ")
        try:
            code, report, log, err = run_cli(bin_dir, work, api, short=True, interrupt_when=upload_phase_running)
        finally:
            stop(server)
        check(code == 1, "exit %d\n%s" % (code, err))
        check("WystapilBladPomiaru" not in err, "error text not localised")
        check(report and not report["history_saved"] and not report["submitted"], "report %s" % report)
        check(history_rows(work) == 0, "history row written after a cancellation")
        check("prędkość download:" in log and "ZAKOŃCZONO TEST" not in log, "not cancelled in upload:\n" + log)
    elif name == "submission_500":
        ports = [free_port()]
        server, api = start_server(bin_dir, work, ports, ports)
        SubmissionFails.upstream = api
        # A history file that is not a database must not cost this result either.
        history_dir = os.path.join(work, "data", "org.norvale.ratemark")
        os.makedirs(history_dir)
        garbage = b"not a database\n" * 300
        with open(os.path.join(history_dir, "ratemark_database.db"), "wb") as out:
            out.write(garbage)
        proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SubmissionFails)
        threading.Thread(target=proxy.serve_forever, daemon=True).start()
        try:
            code, report, log, err = run_cli(bin_dir, work, "http://127.0.0.1:%d/api/macos/" % proxy.server_port,
                                             short=True)
        finally:
            proxy.shutdown()
            stop(server)
        check(code == 0, "exit %d\n%s" % (code, err))
        check("BŁĄD WYSYŁANIA WYNIKU" in log, "log lacks the submission failure:\n" + log)
        check(report and not report["submitted"] and report["result_id"] is None, "report %s" % report)
        check(report["history_saved"] and history_rows(work) == 1, "history row missing")
        aside = [n for n in os.listdir(history_dir) if n.startswith("ratemark_database.db.unreadable-")]
        check(len(aside) == 1 and open(os.path.join(history_dir, aside[0]), "rb").read() == garbage,
              "unreadable history file not kept aside: %s" % os.listdir(history_dir))
        check("a new history was started" in err, "no word of the unreadable history file:\n" + err)
    elif name == "reader_gone":
        # Whoever reads the output goes away at once (`ratemark-cli | head -1`):
        # the run must still end, be submitted and be kept, with its log written.
        ports = [free_port()]
        server, api = start_server(bin_dir, work, ports, ports)
        try:
            cli = start_cli(bin_dir, work, api, True)
            cli.stdout.close()
            cli.stderr.close()
            try:
                code = cli.wait(timeout=300)
            except subprocess.TimeoutExpired:
                cli.kill()
                fail("ratemark-cli did not finish")
        finally:
            stop(server)
        check(code == 0, "exit %d" % code)
        check(history_rows(work) == 1, "history row missing")
        log = read_app_log(work)
        check("WYNIK WYSŁANO. ID: " in log, "result not submitted or no log:\n" + log)
    else:
        fail("unknown scenario " + name)


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    bin_dir, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    if os.environ.get("RATEMARK_E2E_IN_NETNS") != "1":
        # Re-run inside a private network namespace: the environment check sweeps
        # the subnet and pings the gateway, which must never reach a real network.
        for prefix in (["unshare", "--net"], ["unshare", "-rn"]):
            if subprocess.run(prefix + ["true"], stderr=subprocess.DEVNULL).returncode == 0:
                env = dict(os.environ, RATEMARK_E2E_IN_NETNS="1")
                return subprocess.run(prefix + [sys.executable, __file__, bin_dir, name], env=env).returncode
        print("SKIP: no private network namespace can be created here", file=sys.stderr)
        return SKIP
    subprocess.run(["ip", "link", "set", "lo", "up"], stderr=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as work:
        scenario(name, bin_dir, work)
    print("PASS " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
