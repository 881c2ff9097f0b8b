"""Figures of the Nchan fan-out (not a test): the stand-in with N cars, a relay
publishing its push state to two nginx+Nchan nodes kept in step by one Redis,
all on loopback; then, for each phase, circuitcast-pushload clients on each
node's push address (and, if asked, straight on the relay's own push channel)
at the same time for S seconds, each load client measuring the relay's CPU over
its run (--pid). Prints one line per load client and phase: p50/p99 delay from
the relay's receipt of a sample, bytes per client per second, relay CPU.
Usage: measure_nchan.py CARS SECONDS PHASE [PHASE ...], a phase being
NODE_CLIENTS[+DIRECT_CLIENTS] (NODE_CLIENTS on each node), e.g. 10 1000 2000+4000.
Paths as for the tests, from the environment, and CIRCUITCAST_PUSHLOAD."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from publish_support import Child, Nginx, Relay, free_port, nchan_block, wait_for, wait_listening  # noqa

cars, seconds, phases = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
PUSHLOAD = os.environ["CIRCUITCAST_PUSHLOAD"]
d = tempfile.mkdtemp(prefix="circuitcast-measure-nchan-")
sim = os.path.join(d, "sim")
os.makedirs(sim)
subprocess.run([os.environ["CIRCUITCAST_TRACKGEN"], "--out", sim, "--name", "Fan Park"], check=True,
               stdout=subprocess.DEVNULL)
sim_port = free_port()
open(os.path.join(sim, "CircuitcastPlugin.ini"), "w").write("[GENERAL]\nPort=%d\nMaxConnections=8\n" % sim_port)
children = [Child([os.environ["CIRCUITCAST_SIMHOST"], "--plugin", os.environ["CIRCUITCAST_PLUGIN"], "--dir", sim,
                   "--track", "Fan Park", "--quiet", "--cars", str(cars), "--session", "7", "--laps", "200"],
                  sim, "simhost")]
try:
    wait_listening(sim_port)
    redis_dir = os.path.join(d, "redis")
    os.makedirs(redis_dir)
    redis_port = free_port()
    children.append(Child(["redis-server", "--port", str(redis_port), "--bind", "127.0.0.1", "--dir", redis_dir,
                           "--save", "", "--appendonly", "no"], redis_dir, "redis"))
    wait_listening(redis_port)
    nodes = [free_port(), free_port()]
    relay_http = free_port()
    for i, port in enumerate(nodes):
        children.append(Nginx(os.path.join(d, "nginx%d" % i), nchan_block(redis_port, port, relay_http),
                              connections=9000))
        wait_listening(port)
    relay = Relay(os.environ["CIRCUITCAST_RELAY"], os.path.join(d, "relay"),
                  ["--upstream", "127.0.0.1:%d" % sim_port, "--nchan",
                   "http://127.0.0.1:%d/nchan-publish/race" % nodes[0]], http=relay_http)
    children.append(relay)
    wait_for(lambda: relay.json("/api/session")["seq"] >= 3, 60, "samples at the relay")
    for phase in phases:
        per_node, _, direct = phase.partition("+")
        loads = [("node %d" % i, port, "/race/api/live", int(per_node)) for i, port in enumerate(nodes)]
        if direct:
            loads.append(("relay", relay_http, "/api/live", int(direct)))
        print("phase %s, load average before %s" % (phase, open("/proc/loadavg").read().split()[:3]), flush=True)
        runs = [(name, subprocess.Popen([PUSHLOAD, "--server", "127.0.0.1:%d" % port, "--path", path, "--clients",
                                         str(clients), "--duration", str(seconds), "--pid", str(relay.proc.pid),
                                         "--json"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
                for name, port, path, clients in loads]
        for name, run in runs:
            out = run.communicate(timeout=seconds + 300)[0].decode()
            try:
                r = json.loads(out.strip().splitlines()[-1])
                print("  %-6s %5d/%-5d clients: p50 %.1f ms, p99 %.1f ms, %d bytes/client/s, %d fulls %d deltas, "
                      "gaps %d; relay CPU %.2f %% of a core, RSS %.1f MB" % (
                          name, r["connected"], r["clients"], r["p50Ms"], r["p99Ms"], r["bytesPerClientPerSecond"],
                          r["fulls"], r["deltas"], r["gaps"], r["serverCpuPercent"], r["serverRssMb"]), flush=True)
            except (ValueError, IndexError, KeyError):
                print("  %s: %s" % (name, out), flush=True)
finally:
    for child in reversed(children):
        child.stop()
