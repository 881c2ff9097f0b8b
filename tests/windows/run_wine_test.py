#!/usr/bin/env python3
"""Runs the 64-bit CircuitcastPlugin.dll under wine64, loaded and driven by the
plain-C host WinHost.exe, while the Linux console client talks to its server
over loopback.

Three runs, each in a simulator directory of its own (Plugins\\ holding the DLL,
CircuitcastPlugin.ini with a free port, Config.ini and a tracks tree whose
directory and file names differ in case from what Config.ini and the
description file name):
  shutdown  the whole session; the client checks the handshake, the snapshot
            the host's records were captured into, and the Trackstrip, which
            must equal the outline the Linux build of the same code makes from
            the same tree; game shut-down, destroy request, slot 0, unload
  destroy   the destroy request alone stops the server, waking a viewer still
            connected, and the library unloads
  none      no stop at all: the library keeps itself loaded after the host frees
            it, and the process still ends cleanly with its server running
Then two runs of the bounded stop:
  cycles    a few hundred load / start-up / viewer / shut-down / unload cycles in
            one process: the listener answers in every cycle, every shut-down
            returns within the bound; the slowest host calls are printed
  stuck     with the plug-in's test hooks: the first listener ends at once and
            its watchdog restarts it on the same port; a connection thread
            blocked at the stop does not hold the shut-down, keeps the library
            loaded and ends on its own later

Every wait is bounded; a run that hangs is killed and fails.
Exit status 0 when all runs pass, 1 otherwise.
"""
import argparse
import glob
import json
import math
import os
import shutil
import socket
import subprocess
import sys
import time

TRACK = "Circuitcast Park"
VEHICLES = 3
HOST_SECONDS = 60          # the host's own limit on delivering reports
RUN_TIMEOUT = 120          # a whole host run, wine start included
START_TIMEOUT = 90         # until the plug-in logs that it listens
CLIENT_TIMEOUT = 20        # one client run
STRIP_ATTEMPTS = 30        # client runs until the Trackstrip is built
CYCLES = 200               # load / start / stop / unload cycles of the cycles run
CYCLES_TIMEOUT = 480       # the whole cycles run
HOOKS = "end-listener,block-connection=6000"


class Failure(Exception):
    pass


def log(text):
    print("wine-test: " + text, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_simulator_dir(path, trackgen, waypoints):
    """A simulator directory whose tracks tree differs in case from its names."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    # A track listed before ours whose description names another track.
    subprocess.run([trackgen, "--out", path, "--name", "Another Park", "--folder", "AaaDecoy",
                    "--waypoints", "40"], check=True, capture_output=True, timeout=60)
    subprocess.run([trackgen, "--out", path, "--waypoints", str(waypoints)],
                   check=True, capture_output=True, timeout=60)
    # Config.ini says GameData\Locations\ and the description file's name leads
    # to CIRCUITCASTPARK.aiw; on disk every one of them is written otherwise.
    os.rename(os.path.join(path, "GameData"), os.path.join(path, "gamedata"))
    locations = os.path.join(path, "gamedata", "LOCATIONS")
    os.rename(os.path.join(path, "gamedata", "Locations"), locations)
    folder = os.path.join(locations, "CircuitcastPark")
    os.rename(os.path.join(folder, "CircuitcastPark.gdb"), os.path.join(folder, "CIRCUITCASTPARK.GDB"))
    os.rename(os.path.join(folder, "CircuitcastPark.aiw"), os.path.join(folder, "circuitcastpark.aiw"))
    return path


def write_settings(path, port):
    with open(os.path.join(path, "CircuitcastPlugin.ini"), "wb") as f:
        f.write(b"[GENERAL]\r\nPort=%d\r\n" % port)


def read_log(name):
    """The plug-in's log; on Windows it is written with the system's line ends."""
    with open(name, "rb") as f:
        return f.read().decode("latin-1").replace("\r\n", "\n")


def wait_for_listener(path, process, what):
    """The port the plug-in bound, once its log says it waits for connections."""
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        for name in glob.glob(os.path.join(path, "CircuitcastPlugin_*.log")):
            if "Waiting for connections...\n" in read_log(name):
                return int(os.path.basename(name)[len("CircuitcastPlugin_"):-len(".log")])
        if process.poll() is not None:
            raise Failure("%s ended (status %s) before its server listened" % (what, process.returncode))
        time.sleep(0.2)
    raise Failure("%s: no listening server within %d s" % (what, START_TIMEOUT))


def wait_for_log_line(path, port, line, process):
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if line in read_log(os.path.join(path, "CircuitcastPlugin_%d.log" % port)):
            return
        if process.poll() is not None:
            break
        time.sleep(0.1)
    raise Failure("the plug-in never logged %r" % line)


def fetch_until_strip(cli, port):
    """The client's JSON once the Trackstrip came complete."""
    last = None
    for _ in range(STRIP_ATTEMPTS):
        result = subprocess.run([cli, "--json", "--points", "--timeout", "3000", "127.0.0.1:%d" % port],
                                capture_output=True, text=True, timeout=CLIENT_TIMEOUT)
        if result.returncode != 0:
            raise Failure("client exited with %d: %s" % (result.returncode, result.stderr.strip()))
        last = json.loads(result.stdout.splitlines()[0])
        strip = last.get("trackStrip")
        if strip and strip.get("complete"):
            return last
        time.sleep(0.5)
    raise Failure("no complete Trackstrip after %d attempts; last reply: %s" % (STRIP_ATTEMPTS, last))


def close(a, b):
    return a is not None and math.isclose(a, b, rel_tol=1e-5, abs_tol=1e-4)


def check_snapshot(reply, waypoints):
    """What WinHost.c's records must have become in the snapshot."""
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    expect(reply["handshake"] == {"version": 1, "result": 0}, "handshake %s" % reply["handshake"])
    session = reply["session"]
    expect(session["trackName"] == TRACK, "track name %r" % session["trackName"])
    expect(session["sessionNumber"] == 10, "session number %s" % session["sessionNumber"])
    expect(close(session["endTime"], 3600.0), "end time %s" % session["endTime"])
    expect(session["maxLaps"] == 12, "lap limit %s" % session["maxLaps"])
    expect(close(session["lapDistance"], 4321.5), "lap length %s" % session["lapDistance"])
    status = reply["status"]
    expect(status["valid"] == 1, "status not valid")
    expect(status["vehicleCount"] == VEHICLES, "vehicle count %s" % status["vehicleCount"])
    expect(status["currentTime"] is not None and status["currentTime"] >= 100.0 and
           close((status["currentTime"] - 100.0) / 0.2, round((status["currentTime"] - 100.0) / 0.2)),
           "session time %s is not one the host sent" % status["currentTime"])
    expect(close(status["bestLapTime"], 90.25) and status["bestLapSlot"] == 0,
           "session best %s by %s" % (status["bestLapTime"], status["bestLapSlot"]))

    vehicles = sorted(reply["vehicles"], key=lambda v: v["slot"])
    expect(len(vehicles) == VEHICLES, "%d vehicles" % len(vehicles))
    for i, v in enumerate(vehicles[:VEHICLES]):
        sector = (i + 1) % 3
        # In sector 1 the capture shows the last lap's sector times.
        sector1, sector2 = (30.5 + i, 61.25 + i) if sector == 1 else (31.75 + i, 63.5 + i)
        want = {
            "slot": i, "driverName": "WinHost Driver %d" % i, "place": i + 1, "laps": 3 + i,
            "lapDistance": 100.5 + 10 * i, "timeBehindLeader": 1.5 * i, "posX": 100.0 + i, "posZ": -50.0 - i,
            "heading": 0.5 * i, "bestLapTime": 90.25 + i, "lastLapTime": 92.5 + i, "sector1": sector1,
            "sector2": sector2, "sector": sector, "finishStatus": 1 if i == 2 else 0, "inPits": i == 2,
            "computerDriven": i == 1,
        }
        for key, value in want.items():
            got = v.get(key)
            ok = close(got, value) if isinstance(value, float) else got == value
            expect(ok, "vehicle %d %s: got %r, want %r" % (i, key, got, value))

    strip = reply["trackStrip"]
    expect(strip["name"] == TRACK, "strip name %r" % strip["name"])
    segments = strip["segments"]
    expect([s["kind"] for s in segments] == [1, 0], "segment kinds %s" % [s["kind"] for s in segments])
    for s in segments:
        expect(s["pointCount"] == 2 * waypoints + 2 and len(s["points"]) == s["pointCount"],
               "segment of kind %d has %d points, want %d" % (s["kind"], s["pointCount"], 2 * waypoints + 2))
        expect(s["points"][-2:] == s["points"][:2], "segment of kind %d is not closed" % s["kind"])
    if problems:
        raise Failure("snapshot: " + "; ".join(problems))


def linux_reference_strip(args, work, waypoints):
    """The Trackstrip the Linux build of the plug-in makes from the same tree."""
    path = make_simulator_dir(os.path.join(work, "linux-reference"), args.trackgen, waypoints)
    write_settings(path, free_port())
    process = subprocess.Popen([args.simhost, "--plugin", args.linux_plugin, "--dir", path, "--cars", "2",
                                "--duration", str(RUN_TIMEOUT), "--quiet"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        port = wait_for_listener(path, process, "Linux stand-in")
        return fetch_until_strip(args.cli, port)["trackStrip"]
    finally:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run_host(args, work, mode, waypoints, reference):
    path = make_simulator_dir(os.path.join(work, "sim-" + mode), args.trackgen, waypoints)
    os.makedirs(os.path.join(path, "Plugins"))
    shutil.copy(args.dll, os.path.join(path, "Plugins", "CircuitcastPlugin.dll"))
    write_settings(path, free_port())
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all")
    output_path = os.path.join(work, "WinHost-%s.out" % mode)
    with open(output_path, "w") as output:
        process = subprocess.Popen(["timeout", "-k", "10", str(RUN_TIMEOUT), args.wine, args.host,
                                    "Plugins\\CircuitcastPlugin.dll", mode, str(HOST_SECONDS)],
                                   cwd=path, env=env, stdout=output, stderr=subprocess.STDOUT)
        try:
            port = wait_for_listener(path, process, "WinHost " + mode)
            log("%s: plug-in listens on port %d" % (mode, port))
            if mode == "shutdown":
                reply = fetch_until_strip(args.cli, port)
                check_snapshot(reply, waypoints)
                if reference is not None and reply["trackStrip"]["segments"] != reference["segments"]:
                    raise Failure("the Trackstrip differs from the one the Linux build makes")
                log("%s: handshake, snapshot and Trackstrip (%d points a segment, as the Linux build) checked" %
                    (mode, reply["trackStrip"]["segments"][0]["pointCount"]))
            viewer = None
            if mode == "destroy":
                # A viewer still connected when the server stops must be let go.
                viewer = socket.create_connection(("127.0.0.1", port), timeout=10)
                wait_for_log_line(path, port, "Accepted connection from 127.0.0.1.", process)
            open(os.path.join(path, "WinHost.stop"), "w").close()
            status = process.wait(timeout=RUN_TIMEOUT)
            if viewer is not None:
                try:
                    ended = viewer.recv(1) == b""
                except OSError:
                    ended = True
                viewer.close()
                if not ended:
                    raise Failure("%s: the connected viewer was not let go" % mode)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    with open(output_path) as f:
        text = f.read()
    if status != 0 or "all checks passed" not in text:
        raise Failure("WinHost %s exited with %s:\n%s" % (mode, status, text))

    plugin_log = read_log(os.path.join(path, "CircuitcastPlugin_%d.log" % port))
    shutdowns = plugin_log.count("Server shutdown.\n")
    if shutdowns != (0 if mode == "none" else 1):
        raise Failure("%s: %d shutdown lines in the plug-in's log:\n%s" % (mode, shutdowns, plugin_log))
    for bad in ("Failed to locate AIW", "Error reading AIW"):
        if bad in plugin_log:
            raise Failure("%s: the plug-in logged %r:\n%s" % (mode, bad, plugin_log))
    if mode == "shutdown" and "Accepted connection from 127.0.0.1." not in plugin_log:
        raise Failure("%s: no accepted connection in the plug-in's log:\n%s" % (mode, plugin_log))
    if mode == "destroy":
        for line in ("Server shutdown.\n",
                     "ERROR: Socket Error receiving data from client (127.0.0.1). Assuming client connection lost.\n",
                     "Connection closed by client (127.0.0.1).\n"):
            if line not in plugin_log:
                raise Failure("%s: the stop with a viewer connected did not log %r:\n%s" % (mode, line, plugin_log))
    log("%s: passed" % mode)


def run_bounded_stop(args, work, mode):
    """The cycles and stuck runs: WinHost checks everything itself."""
    path = os.path.join(work, "sim-" + mode)
    os.makedirs(os.path.join(path, "Plugins"))
    shutil.copy(args.dll, os.path.join(path, "Plugins", "CircuitcastPlugin.dll"))
    port = free_port()
    write_settings(path, port)
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all")
    command = [args.wine, args.host, "Plugins\\CircuitcastPlugin.dll", mode]
    if mode == "cycles":
        command += [str(args.cycles), str(port)]
    else:
        command += [str(port)]
        env["CIRCUITCAST_PLUGIN_TEST_HOOKS"] = HOOKS
    started = time.monotonic()
    result = subprocess.run(["timeout", "-k", "10", str(CYCLES_TIMEOUT)] + command, cwd=path, env=env,
                            capture_output=True, text=True)
    text = result.stdout + result.stderr
    if result.returncode != 0 or "all checks passed" not in text:
        logs = "".join(read_log(name) for name in glob.glob(os.path.join(path, "CircuitcastPlugin_*.log")))
        raise Failure("WinHost %s exited with %s:\n%s\nplug-in log:\n%s" % (mode, result.returncode, text,
                                                                         logs[-4000:]))
    for line in text.splitlines():
        if line.startswith("WinHost: ") and ("slowest" in line or "took" in line):
            log("%s: %s" % (mode, line[len("WinHost: "):]))
    log("%s: passed in %.1f s" % (mode, time.monotonic() - started))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine", required=True, help="the wine64 program")
    parser.add_argument("--prefix", required=True, help="private WINEPREFIX (created on first use)")
    parser.add_argument("--host", required=True, help="WinHost.exe built for x86_64")
    parser.add_argument("--dll", required=True, help="the 64-bit CircuitcastPlugin.dll")
    parser.add_argument("--cli", required=True, help="circuitcast-cli of the Linux build")
    parser.add_argument("--trackgen", required=True, help="circuitcast-trackgen of the Linux build")
    parser.add_argument("--simhost", help="circuitcast-simhost of the Linux build (for the reference outline)")
    parser.add_argument("--linux-plugin", help="CircuitcastPlugin.so of the Linux build")
    parser.add_argument("--work", required=True, help="scratch directory (emptied first)")
    parser.add_argument("--waypoints", type=int, default=120)
    parser.add_argument("--cycles", type=int, default=CYCLES, help="cycles of the cycles run")
    parser.add_argument("--only", choices=("host", "bounded"), help="run only the host runs or only the bounded-stop runs")
    args = parser.parse_args()

    for name in ("host", "dll", "cli", "trackgen", "simhost", "linux_plugin", "prefix"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    started = time.monotonic()
    try:
        if args.only != "bounded":
            reference = None
            if args.simhost and args.linux_plugin:
                reference = linux_reference_strip(args, work, args.waypoints)
                log("Linux reference outline: %d points a segment" % reference["segments"][0]["pointCount"])
            for mode in ("shutdown", "destroy", "none"):
                run_host(args, work, mode, args.waypoints, reference)
        if args.only != "host":
            for mode in ("cycles", "stuck"):
                run_bounded_stop(args, work, mode)
    except (Failure, subprocess.SubprocessError, OSError, ValueError, KeyError) as error:
        log("FAILED: %s" % error)
        return 1
    finally:
        # Our prefix's wine server would linger for a few seconds; end it now.
        server = os.path.join(os.path.dirname(args.wine), "wineserver")
        if os.path.exists(server):
            subprocess.run([server, "-k"], env=dict(os.environ, WINEPREFIX=args.prefix), timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log("all runs passed in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
