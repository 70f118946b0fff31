#!/usr/bin/env python3
"""End-to-end measurement runs: ratemark-cli against ratemark-server on loopback
inside a private network namespace that this script creates for itself.

    run_e2e.py BUILD_BIN SCENARIO

Scenarios: full, pretest_failure, download_no_data, cancel_in_upload,
submission_500, reader_gone, shortened, resolver_stops, server_dies_in_download,
server_restarts_in_download, server_dies_in_upload, signal_in_init,
signal_in_environment, signal_in_submission. "full" and
"submission_500" run the measurement's own 15-second phases and check what is
submitted and kept; the others use shorter phases through
RATEMARK_TEST_PHASE_SECONDS, and a shortened run is never submitted nor kept.
Exit status 77 = skipped (no namespace here).
"""
import contextlib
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
        self.forward(body)

    def forward(self, body):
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


class SubmissionHangs(SubmissionFails):
    """Forwards init to the real API and holds every result without an answer
    (bounded), telling the test when one arrived."""
    arrived = threading.Event()
    release = threading.Event()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if b"action=mresult" in body:
            SubmissionHangs.arrived.set()
            SubmissionHangs.release.wait(30)
            return
        self.forward(body)


class InitHangs(http.server.BaseHTTPRequestHandler):
    """A service that takes every request and never answers (bounded)."""
    arrived = threading.Event()
    release = threading.Event()

    def do_POST(self):
        InitHangs.arrived.set()
        InitHangs.release.wait(30)

    def log_message(self, *args):
        pass


def interrupted_run(bin_dir, work, api, short, sig, when, extra_args=()):
    """Starts ratemark-cli, sends `sig` once `when(stderr lines so far)` holds and
    returns the exit status, the seconds from the signal to the exit, stderr and
    the log."""
    cli = start_cli(bin_dir, work, api, short, extra_args=extra_args)
    err_lines = []
    reader = threading.Thread(target=lambda: err_lines.extend(cli.stderr), daemon=True)
    reader.start()
    deadline = time.monotonic() + 240
    while not when(list(err_lines)) and cli.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    check(cli.poll() is None, "ratemark-cli ended before the signal:\n" + "".join(err_lines))
    sent = time.monotonic()
    cli.send_signal(sig)
    try:
        cli.wait(timeout=30)
    except subprocess.TimeoutExpired:
        cli.kill()
        fail("ratemark-cli did not end after the signal")
    took = time.monotonic() - sent
    cli.stdout.read()
    reader.join(timeout=10)
    return cli.returncode, took, "".join(err_lines), read_app_log(work)


@contextlib.contextmanager
def hanging_service(handler):
    """A service on loopback answered by `handler`; its held requests are let go
    when the block ends. Yields the API address."""
    proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    try:
        yield "http://127.0.0.1:%d/api/macos/" % proxy.server_port
    finally:
        handler.release.set()
        proxy.shutdown()


def check_ended_by(sig_name, code, took, err):
    check(code == 1, "exit %d\n%s" % (code, err))
    check(took < 1.5, "took %.1f s to end after %s" % (took, sig_name))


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


def start_cli(bin_dir, work, api_url, short, extra_env=None, extra_args=()):
    """ratemark-cli with a JSON report on stdout and its log in work/app.log."""
    args = [os.path.join(bin_dir, "ratemark-cli"), "--api-url", api_url, "--json",
            "--app-log", os.path.join(work, "app.log")] + list(extra_args)
    env = cli_env(work, short)
    env.update(extra_env or {})
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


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


def server_submissions(work):
    """Results the reference server stored."""
    with sqlite3.connect(os.path.join(work, "results.db")) as db:
        return db.execute("SELECT count(*) FROM submissions").fetchone()[0]


def check_shortened_run(code, report, log, err, work):
    """A finished run with shortened phases: figures shown, nothing submitted or kept."""
    check(code == 0, "exit %d\n%s" % (code, err))
    check(report is not None, "no JSON report")
    check(report["status"] == "finished" and report["error"] is None, "report %s" % report)
    check(report["download_kbps"] > 0 and report["upload_kbps"] > 0, "no figures: %s" % report)
    check(not report["submitted"] and report["result_id"] is None and not report["history_saved"],
          "a shortened run was submitted or kept: %s" % report)
    check("RATEMARK_TEST_PHASE_SECONDS=3" in (report["not_submitted_reason"] or ""), "reason %s" % report)
    check("RATEMARK_TEST_PHASE_SECONDS=3: shortened phases" in err, "stderr lacks the word:\n" + err)
    check("POMIAR SKRÓCONY (RATEMARK_TEST_PHASE_SECONDS=3)" in log, "log lacks the word:\n" + log)
    check("WYNIK WYSŁANO" not in log and "BŁĄD WYSYŁANIA WYNIKU" not in log, "submission line in the log:\n" + log)
    check(history_rows(work) == 0, "history row written for a shortened run")
    check(server_submissions(work) == 0, "the server stored a shortened run")


class DnsResponder:
    """Answers A queries for one name with 127.0.0.1 on 127.0.0.1:53 (UDP) until
    told to go silent; then it reads queries and answers none."""

    def __init__(self, name):
        self.name = name.lower().rstrip(".")
        self.silent = threading.Event()
        self.answered = 0
        self.ignored = 0
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))
        self.sock.settimeout(0.2)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    @staticmethod
    def question(packet):
        labels, at = [], 12
        while at < len(packet) and packet[at] != 0:
            length = packet[at]
            labels.append(packet[at + 1:at + 1 + length].decode("ascii", "replace"))
            at += 1 + length
        qtype = int.from_bytes(packet[at + 1:at + 3], "big")
        return ".".join(labels).lower(), qtype, at + 5

    def serve(self):
        while not self.stop.is_set():
            try:
                packet, peer = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            if len(packet) < 17:
                continue
            if self.silent.is_set():
                self.ignored += 1
                continue
            name, qtype, end = self.question(packet)
            ours = name == self.name
            answer = ours and qtype == 1
            flags = 0x8180 if ours else 0x8183  # a response; NXDOMAIN for other names
            header = packet[:2] + flags.to_bytes(2, "big") + b"\x00\x01" + (b"\x00\x01" if answer else b"\x00\x00") + \
                b"\x00\x00\x00\x00"
            reply = header + packet[12:end]
            if answer:
                reply += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x00\x00\x04" + bytes([127, 0, 0, 1])
            self.sock.sendto(reply, peer)
            self.answered += 1

    def close(self):
        self.stop.set()
        self.thread.join()
        self.sock.close()


def private_resolver(work):
    """This mount namespace resolves names only through DNS on 127.0.0.1."""
    files = {"/etc/resolv.conf": "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n",
             "/etc/hosts": "127.0.0.1 localhost\n::1 localhost\n",
             "/etc/nsswitch.conf": "hosts: files dns\n"}
    for target, content in files.items():
        source = os.path.join(work, os.path.basename(target))
        with open(source, "w") as out:
            out.write(content)
        if subprocess.run(["mount", "--bind", source, target], stderr=subprocess.DEVNULL).returncode != 0:
            print("SKIP: cannot bind-mount %s in this mount namespace" % target, file=sys.stderr)
            sys.exit(SKIP)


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


def server_dies(bin_dir, work, phase, kill_signal, restart):
    """The stream server is a process of its own, killed half a second into the
    main `phase` ("Download" or "Upload") and, with `restart`, started again a
    second later on the same port. The phase carried data for only part of its
    time: the run must fail in that phase and keep nothing."""
    stream_port = free_port()
    stream_work = os.path.join(work, "streams")
    os.makedirs(stream_work)
    streams, _ = start_server(bin_dir, stream_work, [stream_port], [stream_port])
    server, api = start_server(bin_dir, work, [free_port()], [stream_port])
    restarted = None
    try:
        # The debug lines come once per sample of a main phase only.
        cli = start_cli(bin_dir, work, api, True, {"RATEMARK_DEBUG": "1"})
        err_lines = []
        samples = threading.Semaphore(0)
        def read_err():
            for line in cli.stderr:
                err_lines.append(line)
                if line.startswith(">>> %s speed" % phase):
                    samples.release()
        reader = threading.Thread(target=read_err, daemon=True)
        reader.start()
        for _ in range(2):
            check(samples.acquire(timeout=240), "the %s phase never ran:\n%s" % (phase, "".join(err_lines)))
        streams.send_signal(kill_signal)
        streams.wait(timeout=10)
        if restart:
            time.sleep(1)
            restarted, _ = start_server(bin_dir, stream_work, [stream_port], [stream_port])
        try:
            out = cli.stdout.read()
            cli.wait(timeout=300)
        except subprocess.TimeoutExpired:
            cli.kill()
            fail("ratemark-cli did not finish")
        reader.join(timeout=10)
    finally:
        stop(streams)
        stop(restarted)
        stop(server)
    err = "".join(err_lines)
    lines = [l for l in out.splitlines() if l.strip()]
    report = json.loads(lines[-1]) if lines and lines[-1].startswith("{") else None
    log = read_app_log(work)
    name = phase.lower()
    check(cli.returncode == 1, "exit %d\n%s\n%s" % (cli.returncode, err, log))
    check(report and report["status"] == name + "_failed", "report %s" % report)
    check(not report["submitted"] and not report["history_saved"], "report %s" % report)
    check((report["failure_reason"] or "").startswith("%s phase failed: every stream lost its server" % name),
          "report %s" % report)
    check(history_rows(work) == 0 and server_submissions(work) == 0, "a result was kept")
    check("%s ZAKOŃCZONY NIEPOWODZENIEM" % phase.upper() in log, "log lacks the failed phase:\n" + log)
    check("%s phase failed: every stream lost its server" % name in log, "log lacks why:\n" + log)
    check("%s phase failed: every stream lost its server" % name in err, "stderr lacks why:\n" + err)
    other = "upload" if name == "download" else "download"
    check("%s phase failed" % other not in log, "the other phase named:\n" + log)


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
        check(report["status"] == "finished" and report["not_submitted_reason"] is None, "report %s" % report)
        check(server_submissions(work) == 1, "the server did not store the result")
        check("shortened" not in err and "POMIAR SKRÓCONY" not in log, "a full run called shortened:\n" + err)
    elif name == "shortened":
        ports = [free_port()]
        server, api = start_server(bin_dir, work, ports, ports)
        try:
            code, report, log, err = run_cli(bin_dir, work, api, short=True)
        finally:
            stop(server)
        check_shortened_run(code, report, log, err, work)
    elif name == "resolver_stops":
        # The service is reached by name; the resolver goes silent once the run
        # moves data and stays so. The run's watchdog must not take the failed
        # lookups for a change of interface.
        private_resolver(work)
        host = "ratemark-e2e.test"
        dns = DnsResponder(host)
        ports = [free_port()]
        server, api = start_server(bin_dir, work, ports, ports)
        api = api.replace("127.0.0.1", host)
        log_path = os.path.join(work, "server.err")
        def streams_ended():
            return " download " in open(log_path).read()
        try:
            cli = start_cli(bin_dir, work, api, True)
            deadline = time.monotonic() + 240
            while cli.poll() is None and time.monotonic() < deadline and not streams_ended():
                time.sleep(0.05)
            dns.silent.set()
            try:
                out, err = cli.communicate(timeout=300)
            except subprocess.TimeoutExpired:
                cli.kill()
                fail("ratemark-cli did not finish")
        finally:
            stop(server)
            dns.close()
        check(dns.answered >= 1, "the service name never went through the test's resolver")
        check(streams_ended(), "the run moved no data before it ended:\n" + err)
        lines = [l for l in out.splitlines() if l.strip()]
        report = json.loads(lines[-1]) if lines and lines[-1].startswith("{") else None
        log = read_app_log(work)
        check(cli.returncode == 0 and report and report["status"] == "finished",
              "run not finished (exit %d): %s\n%s\n%s" % (cli.returncode, report, err, log))
        check("ZAKOŃCZONO TEST" in log, "log lacks the end of the run:\n" + log)
        check(report["download_kbps"] > 0 and report["upload_kbps"] > 0, "no figures: %s" % report)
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
                                             short=False)
        finally:
            proxy.shutdown()
            stop(server)
        check(code == 0, "exit %d\n%s" % (code, err))
        check("BŁĄD WYSYŁANIA WYNIKU" in log, "log lacks the submission failure:\n" + log)
        check(report and not report["submitted"] and report["result_id"] is None, "report %s" % report)
        why = "the service answered with HTTP status 500"
        check(report["not_submitted_reason"] == why, "report %s" % report)
        check("not submitted: " + why in err, "stderr lacks why:\n" + err)
        check("result not submitted: " + why in log, "log lacks why:\n" + log)
        check(report["history_saved"] and history_rows(work) == 1, "history row missing")
        aside = [n for n in os.listdir(history_dir) if n.startswith("ratemark_database.db.unreadable-")]
        check(len(aside) == 1 and open(os.path.join(history_dir, aside[0]), "rb").read() == garbage,
              "unreadable history file not kept aside: %s" % os.listdir(history_dir))
        check("a new history was started" in err, "no word of the unreadable history file:\n" + err)
    elif name == "server_dies_in_download":
        server_dies(bin_dir, work, "Download", signal.SIGKILL, restart=False)
    elif name == "server_restarts_in_download":
        server_dies(bin_dir, work, "Download", signal.SIGKILL, restart=True)
    elif name == "server_dies_in_upload":
        server_dies(bin_dir, work, "Upload", signal.SIGTERM, restart=False)
    elif name == "signal_in_init":
        with hanging_service(InitHangs) as api:
            code, took, err, log = interrupted_run(bin_dir, work, api, True, signal.SIGTERM,
                                                   lambda _: InitHangs.arrived.is_set())
        check_ended_by("SIGTERM", code, took, err)
        check("ratemark-cli: SIGTERM during start-up; ended" in err, "stderr lacks the word:\n" + err)
        check(os.path.exists(os.path.join(work, "app.log")), "no application log written")
    elif name == "signal_in_environment":
        # The check takes several seconds of sampling; the signal lands once its
        # progress line is open.
        def checking(err_lines):
            return any(line.rstrip().endswith("]   5%") for line in err_lines)
        code, took, err, log = interrupted_run(bin_dir, work, "http://127.0.0.1:1/api/macos/", True,
                                               signal.SIGTERM, checking, extra_args=["--environment"])
        check_ended_by("SIGTERM", code, took, err)
        lines = err.splitlines()
        check("ratemark-cli: SIGTERM during the environment check; ended" in lines,
              "the signal is not said on a line of its own:\n" + err)
        check("100%" not in err and history_rows(work) == 0, "the check went on:\n" + err)
        check(os.path.exists(os.path.join(work, "app.log")), "no application log written")
    elif name == "signal_in_submission":
        ports = [free_port()]
        server, api = start_server(bin_dir, work, ports, ports)
        SubmissionHangs.upstream = api
        try:
            with hanging_service(SubmissionHangs) as proxy_api:
                code, took, err, log = interrupted_run(bin_dir, work, proxy_api, False, signal.SIGINT,
                                                       lambda _: SubmissionHangs.arrived.is_set())
        finally:
            stop(server)
        check_ended_by("SIGINT", code, took, err)
        check("ratemark-cli: SIGINT during the measurement; ended" in err, "stderr lacks the word:\n" + err)
        check(history_rows(work) == 1, "the measured result was not kept in the history")
        check(server_submissions(work) == 0, "the server stored the result")
        check("WYNIK WYSŁANO" not in log and "prędkość upload:" in log, "log:\n" + log)
    elif name == "reader_gone":
        # Whoever reads the output goes away at once (`ratemark-cli | head -1`):
        # the run must still end and write its log. Its phases are shortened, so
        # it ends without a submission or a history row.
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
        log = read_app_log(work)
        check("ZAKOŃCZONO TEST" in log and "POMIAR SKRÓCONY (RATEMARK_TEST_PHASE_SECONDS=3)" in log,
              "run did not reach its end or no log:\n" + log)
        check(history_rows(work) == 0 and server_submissions(work) == 0, "a shortened run was kept")
    else:
        fail("unknown scenario " + name)


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    bin_dir, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    if os.environ.get("RATEMARK_E2E_IN_NETNS") != "1":
        # Re-run inside a private network namespace: the environment check sweeps
        # the subnet and pings the gateway, which must never reach a real network.
        # A mount namespace too, so that a scenario may give itself a private resolver.
        for prefix in (["unshare", "--mount", "--net"], ["unshare", "-rmn"]):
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
