#!/usr/bin/env python3
"""Runs the 32-bit CircuitcastPlugin.dll, the one users install, under 32-bit
wine (on this machine through qemu's user-mode emulation, see
tools/wine32.sh) in WinHost.exe's race mode, which calls it as the simulator
does: the stack 4-byte but not 16-byte aligned at each call, the x87 unit at
24-bit precision, every report in pages freed right after the call, 20 cars,
a results stream, session 7, a nested tracks tree with a waypoint file in CRLF
whose first line holds NUL bytes.

Each session of the run is one load / start-up / session / shut-down / unload
of the library. While a session runs, the Linux console client polls the
plug-in until the snapshot holds the 20 cars and the track's outline is built
(so the listener, connection and builder threads have all run), then asks the
host to end the session. Any fault wine reports before the host's last line
fails the run: an unexpected trap, an unhandled exception, a smashed stack, a
broken server connection of a thread. (Any 32-bit program that used Winsock
and a thread faults under this emulation as its process exits, after its work;
that one is not the plug-in's and is ignored.)

Every wait is bounded; a run that hangs is killed and fails.
Exit status 0 when the run passed, 1 otherwise.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import time

TRACK = "Toban Long Rev"
CARS = 20
SESSION_TIMEOUT = 300   # one session, the wine start of the first included
CLIENT_TIMEOUT = 20     # one client run

# What wine prints when a thread of the process faults.
FAULTS = ("segv_handler", "Unhandled", "unhandled exception", "illegal instruction", "stack smashing",
          "Exception frame is not in stack limits", "wine client error", "uncaught target signal", "err:seh")


class Failure(Exception):
    pass


def log(text):
    print("wine32-test: " + text, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_simulator_dir(path, trackgen, port):
    """Config.ini with a trailing backslash on TracksDir, and layouts in nested folders."""
    shutil.rmtree(path, ignore_errors=True)
    scratch = os.path.join(path, "scratch")
    os.makedirs(os.path.join(path, "Plugins"))
    layouts = (("Joesville", "Joesville", ""), ("Toban Long Rev", "Toban_Long_Rev", "Toban"),
               ("NAS British GP", "NAS_BritishGP", "NAS"))
    for name, folder, _ in layouts:
        subprocess.run([trackgen, "--out", scratch, "--name", name, "--folder", folder, "--waypoints", "300"],
                       check=True, capture_output=True, timeout=60)
    locations = os.path.join(path, "GameData", "Locations")
    for _, folder, venue in layouts:
        target = os.path.join(locations, venue, folder)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.rename(os.path.join(scratch, "GameData", "Locations", folder), target)
    shutil.copy(os.path.join(scratch, "Config.ini"), os.path.join(path, "Config.ini"))
    shutil.rmtree(scratch)
    with open(os.path.join(path, "Config.ini"), "rb") as f:
        if b"TracksDir=GameData\\Locations\\\r\n" not in f.read():
            raise Failure("the generated Config.ini does not name GameData\\Locations\\ with its backslash")
    # NUL bytes in the first line of the CRLF waypoint file of the raced track.
    waypoints = os.path.join(locations, "Toban", "Toban_Long_Rev", "Toban_Long_Rev.aiw")
    with open(waypoints, "rb") as f:
        data = f.read()
    end = data.index(b"\r\n")
    with open(waypoints, "wb") as f:
        f.write(data[:end] + b"\0\0\0" + data[end:])
    with open(os.path.join(path, "CircuitcastPlugin.ini"), "wb") as f:
        f.write(b"[GENERAL]\r\nPort=%d\r\nMaxConnections=2\r\n" % port)


def read_text(name):
    try:
        with open(name, "rb") as f:
            return f.read().decode("latin-1").replace("\r\n", "\n")
    except FileNotFoundError:
        return ""


def wait_for(condition, process, what, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return
        if process.poll() is not None:
            raise Failure("the host ended (status %s) before %s" % (process.returncode, what))
        time.sleep(0.2)
    raise Failure("no %s within %d s" % (what, limit))


def faults_before(output, last_line):
    """Fault lines wine printed before the host's closing line (all of them without one)."""
    end = output.find(last_line)
    text = output if end < 0 else output[:end]
    return [line for line in text.splitlines() if any(fault in line for fault in FAULTS)]


def poll_session(cli, port, process):
    """Polls the plug-in until the snapshot holds every car and the outline is built."""
    deadline = time.monotonic() + SESSION_TIMEOUT
    last = None
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Failure("the host ended (status %s) during a session" % process.returncode)
        result = subprocess.run([cli, "--json", "--timeout", "5000", "127.0.0.1:%d" % port],
                                capture_output=True, text=True, timeout=CLIENT_TIMEOUT)
        if result.returncode == 0 and result.stdout.strip():
            last = json.loads(result.stdout.splitlines()[0])
            strip = last.get("trackStrip") or {}
            status = last.get("status") or {}
            if (last["session"]["trackName"] == TRACK and last["session"]["sessionNumber"] == 7 and
                    status.get("vehicleCount") == CARS and strip.get("complete")):
                return last
        time.sleep(0.5)
    raise Failure("the plug-in never served %d cars and the outline of %s; last reply: %s" % (CARS, TRACK, last))


def run(args):
    work = os.path.abspath(args.work)
    port = free_port()
    make_simulator_dir(work, args.trackgen, port)
    shutil.copy(args.dll, os.path.join(work, "Plugins", "CircuitcastPlugin.dll"))
    shutil.copy(args.host, os.path.join(work, "WinHost.exe"))
    output_name = os.path.join(work, "host-output.txt")
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="err+all", QEMU_RESERVED_VA="0xffff0000",
               WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d")
    command = ["timeout", "-k", "10", str(args.sessions * SESSION_TIMEOUT), args.wine, "WinHost.exe",
               "Plugins\\CircuitcastPlugin.dll", "race", str(args.sessions), str(SESSION_TIMEOUT), TRACK]
    log("%d sessions on port %d in %s" % (args.sessions, port, work))
    started = time.monotonic()
    with open(output_name, "wb") as output:
        process = subprocess.Popen(command, cwd=work, env=env, stdout=output, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
    try:
        for session in range(1, args.sessions + 1):
            wait_for(lambda: "WinHost: session %d started" % session in read_text(output_name), process,
                     "session %d" % session, SESSION_TIMEOUT)
            session_started = time.monotonic()
            reply = poll_session(args.cli, port, process)
            names = sorted(v["driverName"] for v in reply.get("vehicles", []))
            if len(names) != CARS or names[0] != "Race Driver 01":
                raise Failure("session %d: drivers %s" % (session, names))
            with open(os.path.join(work, "WinHost.stop"), "wb"):
                pass
            wait_for(lambda: "WinHost: session %d ended" % session in read_text(output_name), process,
                     "the end of session %d" % session, SESSION_TIMEOUT)
            log("session %d: %d cars and the outline served; ended after %.0f s" %
                (session, CARS, time.monotonic() - session_started))
            faults = faults_before(read_text(output_name), "WinHost: session %d ended" % session)
            if faults:
                raise Failure("wine reported faults in session %d:\n  %s" % (session, "\n  ".join(faults)))
        wait_for(lambda: "WinHost: all checks passed (race" in read_text(output_name), process,
                 "the host's last line", SESSION_TIMEOUT)
        process.wait(timeout=SESSION_TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    output = read_text(output_name)
    faults = faults_before(output, "WinHost: all checks passed (race")
    if faults:
        raise Failure("wine reported faults:\n  %s" % "\n  ".join(faults))
    plugin_log = read_text(os.path.join(work, "CircuitcastPlugin_%d.log" % port))
    left = [line for line in plugin_log.splitlines() if "has not ended" in line]
    log("%d sessions passed in %.0f s; threads left to end on their own at a stop: %d" %
        (args.sessions, time.monotonic() - started, len(left)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wine", required=True, help="the 32-bit wine loader")
    parser.add_argument("--prefix", required=True, help="WINEPREFIX, made beforehand")
    parser.add_argument("--host", required=True, help="WinHost.exe built for i686")
    parser.add_argument("--dll", required=True, help="the 32-bit CircuitcastPlugin.dll")
    parser.add_argument("--cli", required=True, help="circuitcast-cli of the Linux build")
    parser.add_argument("--trackgen", required=True, help="circuitcast-trackgen of the Linux build")
    parser.add_argument("--work", required=True, help="scratch directory (emptied first)")
    parser.add_argument("--sessions", type=int, default=3)
    args = parser.parse_args()
    try:
        run(args)
    except (Failure, subprocess.SubprocessError, OSError, ValueError, KeyError) as e:
        log("FAILED: %s" % e)
        output = read_text(os.path.join(os.path.abspath(args.work), "host-output.txt"))
        log("the host's output:\n" + "\n".join(line for line in output.splitlines() if "fixme:" not in line))
        return 1
    finally:
        server = os.path.join(os.path.dirname(args.wine), "wineserver")
        if os.path.exists(server):
            subprocess.run([server, "-k"], env=dict(os.environ, WINEPREFIX=args.prefix), timeout=60,
                           capture_output=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
