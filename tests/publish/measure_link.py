"""Figures of the publish link (not a test): a venue relay following the
stand-in with N cars publishes through nginx (TLS) to a public relay on
loopback for S seconds. Prints the upload (compressed frames) against the raw
wire messages, and the delay from the venue's receipt of a sample to the
public relay's receipt of it (p50/p99; each relay's receivedAt, one clock),
polled from both relays' /api/session.
Usage: measure_link.py CARS SECONDS (paths as for the tests, from the environment)."""
import os
import re
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from publish_support import Relay, Nginx, Child, free_port, make_certificates, wait_for, wait_listening  # noqa
import subprocess  # noqa

cars, seconds = int(sys.argv[1]), float(sys.argv[2])
RELAY = os.environ["CIRCUITCAST_RELAY"]
d = tempfile.mkdtemp(prefix="circuitcast-measure-")
ca, _ = make_certificates(d)
token = os.path.join(d, "token")
open(token, "w").write("measure-token-0123456789\n")
sim = os.path.join(d, "sim")
os.makedirs(sim)
subprocess.run([os.environ["CIRCUITCAST_TRACKGEN"], "--out", sim, "--name", "Measure Park"], check=True,
               stdout=subprocess.DEVNULL)
sim_port = free_port()
open(os.path.join(sim, "CircuitcastPlugin.ini"), "w").write("[GENERAL]\nPort=%d\nMaxConnections=8\n" % sim_port)
children = [Child([os.environ["CIRCUITCAST_SIMHOST"], "--plugin", os.environ["CIRCUITCAST_PLUGIN"], "--dir", sim,
                   "--track", "Measure Park", "--quiet", "--cars", str(cars), "--session", "7", "--laps", "100"],
                  sim, "simhost")]
wait_listening(sim_port)
public = Relay(RELAY, os.path.join(d, "public"), ["--ingest", "0", "--token", token])
children.append(public)
tls = free_port()
children.append(Nginx(os.path.join(d, "nginx"), """
  server {
    listen 127.0.0.1:%d ssl;
    ssl_certificate %s/server.pem;
    ssl_certificate_key %s/server.key;
    location /ingest {
      proxy_pass http://127.0.0.1:%d;
      proxy_http_version 1.1;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection "upgrade";
      proxy_set_header X-Real-IP $remote_addr;
      proxy_read_timeout 3600s;
    }
  }""" % (tls, d, d, public.ingest)))
wait_listening(tls)
venue = Relay(RELAY, os.path.join(d, "venue"), ["--upstream", "127.0.0.1:%d" % sim_port, "--publish",
                                                "wss://localhost:%d/ingest" % tls, "--token", token, "--ca", ca])
children.append(venue)
wait_for(lambda: public.json("/api/session")["seq"] > 2, 60, "the public relay live")

# The time each relay received each sample (its receivedAt, Unix ms, one clock).
received = {"venue": {}, "public": {}}
end = time.monotonic() + seconds
while time.monotonic() < end:
    for name, relay in (("venue", venue), ("public", public)):
        session = relay.json("/api/session")
        if session["time"] is not None:
            received[name].setdefault(session["time"], session["receivedAt"])
    time.sleep(0.05)
samples = venue.json("/api/session")["seq"]
for child in reversed(children):
    child.stop()
m = re.search(r"Publish: (\d+) bytes sent for (\d+) bytes of messages", venue.output())
sent, raw = int(m.group(1)), int(m.group(2))
print("cars %d, %d samples: upload %d bytes (%.2f kbit/s) for %d bytes of wire messages (%.2f kbit/s), %.1fx" % (
    cars, samples, sent, sent * 8 / 1000 / samples, raw, raw * 8 / 1000 / samples, raw / sent), flush=True)
delays = sorted(received["public"][t] - received["venue"][t] for t in received["venue"] if t in received["public"])
print("samples compared: %d; venue's receipt -> public relay's receipt p50 %.1f ms, p99 %.1f ms" % (
    len(delays), statistics.median(delays), delays[int(0.99 * (len(delays) - 1))]))
