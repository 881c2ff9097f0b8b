#!/usr/bin/env python3
"""Runs circuitcast-relay.exe (64-bit Windows) under wine64 beside the Linux
relay, both following one Linux stand-in (the real plug-in, 12 cars), in one
wine session:
  - the Windows relay, copied alone into a folder of its own and started from
    another, keeps its log and recordings beside the program;
  - its binary protocol answers are byte-equal to the Linux relay's: the
    SessionInfo and VehicleInfo bodies and the whole outline; UpdateData is
    byte-equal, for both relays, to what the plug-in served at the same session
    time (each relay polls at its own pace, so they seldom hold one sample at once);
  - it serves the same page as the Linux relay and its API says it is live;
  - Ctrl+C (SIGINT, which wine turns into the console's Ctrl+C event) stops it:
    "Stopping on Ctrl+C." and "Relay stopped." in its log, exit status 0, and
    the recording it wrote is read by the Linux tools.

Every wait is bounded; whatever was started is ended on the way out.
Exit status 0 when everything passed, 1 otherwise.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import urllib.request

TRACK = "Circuitcast Park"
CARS = 12
START_TIMEOUT = 90     # a relay naming its ports (wine's start included)
DATA_TIMEOUT = 60      # both relays holding the session's cars, an outline
STOP_TIMEOUT = 30      # the end after Ctrl+C
HEADER = 4
SESSION_INFO, UPDATE_DATA, VEHICLE_INFO, TRACKSTRIP = 2, 1, 3, 4
SERVING = re.compile(r"Serving viewers on port ([0-9]+) and the web page on port ([0-9]+)")


class Failure(Exception):
    pass


def log(text):
    print("wine-relay-test: " + text, flush=True)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace").replace("\r\n", "\n")
    except OSError:
        return ""


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise Failure("%s: not within %d s" % (what, seconds))


class Viewer:
    """A binary-protocol viewer: handshake, then one request at a time."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""
        self.sock.sendall(struct.pack("<HBBHBB", 8, 0, 0, 1, 0, 0))
        reply = self.next()
        if len(reply) != 8 or reply[2] != 0 or reply[6] != 0:
            raise Failure("handshake refused by port %d: %r" % (port, reply))

    def next(self):
        while True:
            if len(self.buffer) >= HEADER:
                length = self.buffer[0] | (self.buffer[1] << 8)
                if length < HEADER:
                    raise Failure("a reply of impossible length %d" % length)
                if len(self.buffer) >= length:
                    message, self.buffer = self.buffer[:length], self.buffer[length:]
                    return message
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("the server closed the connection")
            self.buffer += chunk

    def ask(self, kind):
        """The next reply of `kind` to one request of it."""
        self.sock.sendall(struct.pack("<HBB", HEADER, kind, 0))
        for _ in range(8):
            reply = self.next()
            if reply[2] == kind:
                return reply
        raise Failure("no reply of type %d" % kind)

    def outline(self):
        """Every Trackstrip chunk, once the server has an outline."""
        deadline = time.monotonic() + DATA_TIMEOUT
        while time.monotonic() < deadline:
            # The UpdateData behind the request marks the end of the answer.
            self.sock.sendall(struct.pack("<HBBHBB", HEADER, TRACKSTRIP, 0, HEADER, UPDATE_DATA, 0))
            chunks = []
            while True:
                reply = self.next()
                if reply[2] == UPDATE_DATA:
                    break
                if reply[2] == TRACKSTRIP:
                    chunks.append(reply)
            if chunks:
                return chunks
            time.sleep(2.1)  # the Trackstrip's pacing interval
        raise Failure("no outline within %d s" % DATA_TIMEOUT)

    def close(self):
        self.sock.close()


def session_time(update):
    return struct.unpack_from("<f", update, HEADER + 4)[0]


def car_count(update):
    return update[HEADER + 8]


def http_get(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=10) as response:
        return response.read()


def start_stand_in(args, work):
    folder = os.path.join(work, "standin")
    os.makedirs(folder)
    subprocess.run([args.trackgen, "--out", folder, "--name", TRACK], check=True, capture_output=True, timeout=60)
    with open(os.path.join(folder, "CircuitcastPlugin.ini"), "w") as f:
        f.write("[GENERAL]\nPort=0\nMaxConnections=8\n")
    out = open(os.path.join(folder, "simhost.out"), "wb")
    process = subprocess.Popen([args.simhost, "--plugin", args.linux_plugin, "--dir", folder, "--track", TRACK,
                                "--quiet", "--cars", str(CARS)], stdout=out, stderr=subprocess.STDOUT)

    def port():
        for name in glob.glob(os.path.join(folder, "CircuitcastPlugin_*.log")):
            if "Waiting for connections..." in read_text(name):
                return int(os.path.basename(name)[len("CircuitcastPlugin_"):-len(".log")])
        if process.poll() is not None:
            raise Failure("the stand-in ended (status %s): %s" % (process.returncode,
                                                                   read_text(os.path.join(folder, "simhost.out"))))
        return None
    return process, wait_until(port, START_TIMEOUT, "the stand-in listening")


def relay_ports(process, output_path, what):
    def ports():
        match = SERVING.search(read_text(output_path))
        if match:
            return int(match.group(1)), int(match.group(2))
        if process.poll() is not None:
            raise Failure("%s ended (status %s): %s" % (what, process.returncode, read_text(output_path)))
        return None
    return wait_until(ports, START_TIMEOUT, what + " serving")


def holding_cars(viewer):
    update = viewer.ask(UPDATE_DATA)
    return update if car_count(update) == CARS else None


def body(reply):
    return reply[HEADER:]


def compare_binary(direct, linux, windows):
    for kind, name in ((SESSION_INFO, "SessionInfo"), (VEHICLE_INFO, "VehicleInfo")):
        a, b = body(linux.ask(kind)), body(windows.ask(kind))
        if a != b:
            raise Failure("%s differs: Linux relay %d bytes, Windows relay %d bytes" % (name, len(a), len(b)))
    # Each relay polls the plug-in at its own pace, so the two seldom hold the
    # same sample at once: the plug-in is polled often enough to see every
    # sample, and each relay's UpdateData must be byte-equal to the one the
    # plug-in served at that session time.
    served = {}
    matched = {}
    deadline = time.monotonic() + DATA_TIMEOUT
    while len(matched) < 2 and time.monotonic() < deadline:
        for _ in range(5):
            update = direct.ask(UPDATE_DATA)
            served[session_time(update)] = body(update)
            time.sleep(0.11)
        for name, viewer in (("Linux", linux), ("Windows", windows)):
            if name in matched:
                continue
            update = viewer.ask(UPDATE_DATA)
            at = session_time(update)
            if at in served:
                if body(update) != served[at]:
                    raise Failure("the %s relay's UpdateData at session time %.3f differs from the plug-in's" %
                                  (name, at))
                matched[name] = at
    if len(matched) < 2:
        raise Failure("no UpdateData of %s matched a sample the plug-in served within %d s" %
                      (" and ".join(sorted({"Linux", "Windows"} - set(matched))), DATA_TIMEOUT))
    log("UpdateData byte-equal to the plug-in's sample (Linux relay at %.3f s, Windows relay at %.3f s); "
        "SessionInfo and VehicleInfo byte-equal" % (matched["Linux"], matched["Windows"]))
    a, b = linux.outline(), windows.outline()
    if [body(x) for x in a] != [body(x) for x in b]:
        raise Failure("the outline differs: %d chunks from the Linux relay, %d from the Windows relay" %
                      (len(a), len(b)))
    log("the outline is byte-equal (%d chunks)" % len(a))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine", required=True, help="the wine64 program")
    parser.add_argument("--prefix", required=True, help="the wine prefix (created already)")
    parser.add_argument("--relay-exe", required=True, help="circuitcast-relay.exe")
    parser.add_argument("--linux-relay", required=True)
    parser.add_argument("--simhost", required=True)
    parser.add_argument("--linux-plugin", required=True)
    parser.add_argument("--trackgen", required=True)
    parser.add_argument("--cli", required=True, help="circuitcast-cli, to read the recording")
    parser.add_argument("--work", required=True, help="scratch folder (emptied)")
    parser.add_argument("--node", default="", help="node, to load the page in Chromium (skipped without)")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    processes = []
    viewers = []
    try:
        stand_in, upstream = start_stand_in(args, work)
        processes.append(stand_in)
        log("the stand-in serves on port %d" % upstream)
        common = ["--upstream", "127.0.0.1:%d" % upstream, "--port", "0", "--http", "0", "--bind", "127.0.0.1"]

        linux_dir = os.path.join(work, "linux")
        os.makedirs(linux_dir)
        linux_out = os.path.join(linux_dir, "relay.out")
        with open(linux_out, "wb") as out:
            linux = subprocess.Popen([args.linux_relay, "--log", os.path.join(linux_dir, "relay.log"), "--no-record"]
                                     + common, stdout=out, stderr=subprocess.STDOUT)
        processes.append(linux)

        # The program alone in its folder, started from another: no --log, so
        # the log and the recordings must appear beside it.
        program_dir = os.path.join(work, "Circuitcast")
        os.makedirs(program_dir)
        shutil.copy(args.relay_exe, program_dir)
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(elsewhere)
        windows_out = os.path.join(work, "windows-relay.out")
        started = time.monotonic()
        with open(windows_out, "wb") as out:
            windows = subprocess.Popen([args.wine, os.path.join(program_dir, "circuitcast-relay.exe")] + common,
                                       cwd=elsewhere, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT)
        processes.append(windows)
        linux_port, linux_http = relay_ports(linux, linux_out, "the Linux relay")
        windows_port, windows_http = relay_ports(windows, windows_out, "the Windows relay")
        log("the Windows relay serves on ports %d and %d after %.1f s" % (windows_port, windows_http,
                                                                          time.monotonic() - started))
        windows_log = os.path.join(program_dir, "circuitcast-relay.log")
        if "Serving viewers on port" not in read_text(windows_log):
            raise Failure("no log beside the program (%s); the folder holds %s" % (windows_log,
                                                                                   os.listdir(program_dir)))
        if os.listdir(elsewhere):
            raise Failure("the relay wrote into its current directory: %s" % os.listdir(elsewhere))

        linux_viewer = Viewer(linux_port)
        viewers.append(linux_viewer)
        windows_viewer = Viewer(windows_port)
        viewers.append(windows_viewer)
        wait_until(lambda: holding_cars(linux_viewer), DATA_TIMEOUT, "the Linux relay holding %d cars" % CARS)
        wait_until(lambda: holding_cars(windows_viewer), DATA_TIMEOUT, "the Windows relay holding %d cars" % CARS)
        direct = Viewer(upstream)
        viewers.append(direct)
        compare_binary(direct, linux_viewer, windows_viewer)

        page = http_get(windows_http, "/")
        if page != http_get(linux_http, "/") or b"<html" not in page.lower():
            raise Failure("the Windows relay's page differs from the Linux relay's")
        wait_until(lambda: b'"upstream":"live"' in http_get(windows_http, "/api/session"), DATA_TIMEOUT,
                   "the Windows relay's API saying it is live")
        log("the page (%d bytes) is the Linux relay's; /api/session says live" % len(page))
        if args.node:
            # The page served by the Windows relay, in Chromium: live, the
            # track's name and every car (the browser tests' own check).
            check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "publish", "page_check.mjs")
            done = subprocess.run([args.node, check, "--url", "http://127.0.0.1:%d/" % windows_http, "--track",
                                   TRACK, "--cars", str(CARS), "--seconds", str(2 * DATA_TIMEOUT), "--moving"],
                                  capture_output=True, text=True, timeout=2 * DATA_TIMEOUT + 180)
            if done.returncode != 0:
                raise Failure("the Windows relay's page in Chromium: " + (done.stdout + done.stderr).strip())
            log("in Chromium the Windows relay's page shows the race live with every car, its clock moving")
        for viewer in viewers:
            viewer.close()
        viewers.clear()

        windows.send_signal(signal.SIGINT)
        try:
            status = windows.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the Windows relay did not end within %d s of Ctrl+C" % STOP_TIMEOUT)
        text = read_text(windows_log)
        if status != 0 or "Stopping on Ctrl+C." not in text or "Relay stopped." not in text:
            raise Failure("Ctrl+C: exit status %s, log:\n%s" % (status, text))
        recordings = glob.glob(os.path.join(program_dir, "recordings", "*.sqlite*"))
        recordings = [r for r in recordings if not r.endswith(("-wal", "-shm"))]
        if len(recordings) != 1:
            raise Failure("recordings beside the program: %s" % os.listdir(program_dir))
        result = subprocess.run([args.cli, "results", recordings[0]], capture_output=True, text=True, timeout=60)
        if result.returncode != 0 or TRACK not in result.stdout:
            raise Failure("the Windows relay's recording is not read on Linux (status %d): %s" %
                          (result.returncode, result.stderr.strip()))
        log("Ctrl+C stopped it cleanly; its recording %s reads on Linux" % os.path.basename(recordings[0]))
    except Failure as failure:
        log("FAILED: %s" % failure)
        return 1
    finally:
        for viewer in viewers:
            viewer.close()
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
