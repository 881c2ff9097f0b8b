"""A venue relay publishing through a link that is cut and held silent for a
minute each, and nginx as the TLS front, to a public relay on loopback: the
public relay serves the stand-in's race (its page checked in headless
Chromium), ends with the venue's samples, laps and recording, shows the data
stale when the venue's own upstream is lost, refuses a wrong token, a bad
certificate and a second publisher with clear lines, and keeps serving through
hostile ingest. Paths come from the environment (set by
ctest): CIRCUITCAST_RELAY, CIRCUITCAST_SIMHOST, CIRCUITCAST_PLUGIN,
CIRCUITCAST_TRACKGEN."""
import base64
import json
import os
import shutil
import socket
import sqlite3
import struct
import subprocess
import tempfile
import time
import unittest

from publish_support import (NODE, Child, CutProxy, Nginx, Relay, free_port, make_certificates, page_check,
                             wait_for, wait_listening)

RELAY = os.environ.get("CIRCUITCAST_RELAY", "")
CLI = os.environ.get("CIRCUITCAST_CLI", "")
TOKEN = "venue-token-0123456789abcdef"
# How long the link stays cut or silent: a venue's connection can be gone that long.
CUT_SECONDS = 60


def ws_connect(port, token, extra_headers=""):
    """A raw WebSocket upgrade to the ingest port; the socket and the status line."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET /ingest HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer %s\r\n%s\r\n"
               % (key, token, extra_headers)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(4096)
        if not chunk:
            break
        head += chunk
    return s, head.split(b"\r\n")[0].decode(errors="replace")


def ws_frame(payload):
    mask = os.urandom(4)
    n = len(payload)
    if n < 126:
        head = struct.pack("!BB", 0x82, 0x80 | n)
    elif n < 65536:
        head = struct.pack("!BBH", 0x82, 0x80 | 126, n)
    else:
        head = struct.pack("!BBQ", 0x82, 0x80 | 127, n)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def closed_by_peer(s):
    s.settimeout(1)
    try:
        while True:
            data = s.recv(65536)
            if not data:
                return True
    except socket.timeout:
        return False
    except OSError:
        return True


def recording_results(path):
    """The classification and every car's laps, as the console client reads them from a recording."""
    out = subprocess.run([CLI, "results", path], check=True, capture_output=True, timeout=60).stdout
    return json.loads(out)


def recording_summary(path, live=False):
    """What must be equal between two relays' recordings of one session; `live`
    leaves out what a running relay still holds beside its file."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        q = lambda sql: db.execute(sql).fetchall()
        if live:
            return {
                "session": q("SELECT track, number, kind, max_laps, lap_distance FROM session"),
                "identities": q("SELECT time, count, records FROM identities ORDER BY id"),
                "track": q("SELECT name, bounds, segments FROM track"),
            }
        return {
            "session": q("SELECT track, number, kind, max_laps, lap_distance FROM session"),
            "samples": q("SELECT (SELECT COALESCE(SUM(samples), 0) FROM blocks) + (SELECT COUNT(*) FROM pending)"),
            "first": q("SELECT MIN(t) FROM (SELECT MIN(first_time) t FROM blocks UNION ALL "
                       "SELECT MIN(time) FROM pending)"),
            "last": q("SELECT MAX(t) FROM (SELECT MAX(last_time) t FROM blocks UNION ALL "
                      "SELECT MAX(time) FROM pending)"),
            "identities": q("SELECT time, count, records FROM identities ORDER BY id"),
            "laps": q("SELECT time, driver, lap, lap_time, sector1, sector2, sector3, out_lap, in_lap, place, gap, "
                      "laps_behind FROM laps ORDER BY driver, lap"),
            "stops": q("SELECT driver, lap, entry_time, exit_time, exit_lap FROM stops ORDER BY driver, lap"),
            "track": q("SELECT name, bounds, segments FROM track"),
        }
    finally:
        db.close()


def laps_of(analytics):
    return {car["name"]: [(lap["lap"], lap["time"], lap["sector1"], lap["sector2"]) for lap in car["laps"]]
            for car in analytics["cars"]}


@unittest.skipUnless(RELAY and CLI and shutil.which("nginx") and shutil.which("openssl"), "needs the relay, the console client, nginx, openssl")
class PublishLink(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="circuitcast-publish-")
        d = cls.dir
        cls.ca, cls.other_ca = make_certificates(d)
        cls.token = os.path.join(d, "token")
        with open(cls.token, "w") as f:
            f.write(TOKEN + "\n")
        cls.wrong_token = os.path.join(d, "wrong-token")
        with open(cls.wrong_token, "w") as f:
            f.write("not-the-venue-token-000\n")
        cls.children = []
        sim = os.path.join(d, "sim")
        os.makedirs(sim)
        subprocess.run([os.environ["CIRCUITCAST_TRACKGEN"], "--out", sim, "--name", "Publish Park"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        sim_port = free_port()
        with open(os.path.join(sim, "CircuitcastPlugin.ini"), "w") as f:
            f.write("[GENERAL]\nPort=%d\nMaxConnections=8\n" % sim_port)
        cls.sim = Child([os.environ["CIRCUITCAST_SIMHOST"], "--plugin", os.environ["CIRCUITCAST_PLUGIN"], "--dir",
                         sim, "--track", "Publish Park", "--quiet", "--cars", "12", "--session", "7", "--laps", "50",
                         "--speed", "6"], sim, "simhost")
        cls.children.append(cls.sim)
        wait_listening(sim_port)

        cls.public = Relay(RELAY, os.path.join(d, "public"), ["--ingest", "0", "--token", cls.token])
        cls.children.append(cls.public)
        # nginx: the TLS front. The second server stands for publishers from
        # another address, so their failed attempts are counted apart.
        cls.tls_port, cls.other_port, cls.third_port = free_port(), free_port(), free_port()
        location = """
    location /ingest {
      proxy_pass http://127.0.0.1:%d;
      proxy_http_version 1.1;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection "upgrade";
      proxy_set_header X-Real-IP %%s;
      proxy_read_timeout 3600s;
      proxy_send_timeout 3600s;
    }""" % cls.public.ingest
        server = """
  server {
    listen 127.0.0.1:%d ssl;
    ssl_certificate %s/server.pem;
    ssl_certificate_key %s/server.key;
    %s
  }"""
        block = (server % (cls.tls_port, d, d, location % "$remote_addr") +
                 server % (cls.other_port, d, d, location % "192.0.2.7") +
                 server % (cls.third_port, d, d, location % "192.0.2.8"))
        cls.nginx = Nginx(os.path.join(d, "nginx"), block)
        cls.children.append(cls.nginx)
        wait_listening(cls.tls_port)
        cls.proxy = CutProxy(cls.tls_port)
        cls.venue = Relay(RELAY, os.path.join(d, "venue"),
                          ["--upstream", "127.0.0.1:%d" % sim_port, "--publish",
                           "wss://localhost:%d/ingest" % cls.proxy.port, "--token", cls.token, "--ca", cls.ca,
                           "--publish-name", "venue-test"])
        cls.children.append(cls.venue)

    @classmethod
    def tearDownClass(cls):
        cls.proxy.close()
        for child in reversed(cls.children):
            child.stop()
        if os.environ.get("CIRCUITCAST_KEEP_TEST_FILES") is None:
            shutil.rmtree(cls.dir, ignore_errors=True)

    def publisher(self, name, port, token, ca):
        relay = Relay(RELAY, os.path.join(self.dir, "publisher-" + name),
                      ["--upstream", "127.0.0.1:1", "--publish", "wss://localhost:%d/ingest" % port,
                       "--token", token, "--ca", ca, "--publish-name", name])
        self.children.append(relay)
        return relay

    def caught_up(self):
        """The public relay holds the venue's newest sample, with the same race
        context (the session's and each car's)."""
        venue, public = self.venue.json("/api/session"), self.public.json("/api/session")
        own = ("seq", "receivedAt", "upstream", "trackEtag")  # each relay's own
        return venue["time"] is not None and ({k: v for k, v in venue.items() if k not in own} ==
                                              {k: v for k, v in public.items() if k not in own})

    def test_1_public_relay_serves_the_venues_race(self):
        wait_for(lambda: self.public.json("/api/session")["upstream"] == "live", 60, "the public relay live")
        wait_for(lambda: self.venue.json("/api/session")["seq"] > 3, 60, "samples at the venue")
        wait_for(self.caught_up, 30, "the public relay to hold the venue's sample")
        session = self.public.json("/api/session")
        self.assertEqual(session["session"]["track"], "Publish Park")
        self.assertEqual(len(session["cars"]), 12)
        wait_for(lambda: self.venue.json("/api/session")["trackEtag"] is not None, 60, "the venue's outline")
        wait_for(lambda: self.public.json("/api/session")["trackEtag"] is not None, 30, "the public outline")
        self.assertEqual(self.public.get("/api/track"), self.venue.get("/api/track"))
        self.assertIn("Ingest: publisher venue-test connected from 127.0.0.1", self.public.output())
        self.assertNotIn(TOKEN, self.public.output() + self.venue.output() + self.nginx.error_log())

    @unittest.skipUnless(NODE, "needs node (for headless Chromium)")
    def test_1b_the_public_page_in_chromium(self):
        # The page a public viewer opens: the venue's race, live, every car.
        wait_for(self.caught_up, 60, "the public relay to hold the venue's sample")
        page_check(["http://127.0.0.1:%d/" % self.public.http], "Publish Park", 12)

    def test_2_refusals_are_clear(self):
        cases = [
            # name, port, token, ca, line at the publisher, line at the public relay
            ("wrong-token", self.other_port, self.wrong_token, self.ca,
             "the public relay refused the link: 403", "Ingest: refused a publisher from 192.0.2.7 (wrong-token): "
                                                      "wrong token."),
            ("bad-certificate", self.tls_port, self.token, self.other_ca, "certificate verify failed", None),
            ("second", self.third_port, self.token, self.ca, "the public relay refused the link: 409",
             "Ingest: refused a second publisher from 192.0.2.8 (second): venue-test from 127.0.0.1 is publishing"),
        ]
        wait_for(lambda: "venue-test connected" in self.public.output(), 60, "the venue's link")
        relays = [(case, self.publisher(case[0], case[1], case[2], case[3])) for case in cases]
        for (name, _, _, _, publisher_line, public_line), relay in relays:
            with self.subTest(name):
                wait_for(lambda: publisher_line in relay.output(), 30, "'%s' at %s" % (publisher_line, name))
                if public_line:
                    wait_for(lambda: public_line in self.public.output(), 30, "'%s'" % public_line)
        # The wrong token keeps trying: its address is held off, the venue's is not.
        wait_for(lambda: "192.0.2.7 (wrong-token): too many failed attempts" in self.public.output(), 60,
                 "the failed attempts to be limited")
        for _, relay in relays:
            relay.stop()
        self.assertNotIn(TOKEN, self.public.output())
        wait_for(self.caught_up, 30, "the venue still published")

    def laps_equal(self):
        """Both relays' lap histories, once equal (polled: the venue moves on
        between the two reads)."""
        venue, public = laps_of(self.venue.json("/api/analytics")), laps_of(self.public.json("/api/analytics"))
        return venue == public and self.caught_up() and venue

    def link_down_then_back(self, down, back, line):
        """The link down for a minute, while laps complete at the venue; then
        the public side must end with every lap the venue has."""
        wait_for(self.caught_up, 60, "the public relay to hold the venue's sample")
        laps = sum(len(c["laps"]) for c in self.venue.json("/api/analytics")["cars"])
        down()
        started = time.monotonic()
        wait_for(lambda: self.public.json("/api/session")["upstream"] == "stale", 40, "the public data stale")
        wait_for(lambda: line in self.venue.output(), 40, "'%s' at the venue" % line)
        # The minute is the point: several reconnection attempts fail and
        # laps the public side lacks pile up at the venue.
        wait_for(lambda: time.monotonic() - started >= CUT_SECONDS and
                 sum(len(c["laps"]) for c in self.venue.json("/api/analytics")["cars"]) > laps,
                 CUT_SECONDS + 120, "a minute down and a lap completed during it")
        self.assertEqual(self.public.json("/api/session")["upstream"], "stale")
        back()
        wait_for(lambda: self.public.json("/api/session")["upstream"] == "live", 60, "the public relay live again")
        wait_for(self.caught_up, 60, "the public relay to catch up")
        wait_for(self.laps_equal, 60, "the public relay's laps to equal the venue's")

    def test_3_a_cut_link_loses_nothing(self):
        self.link_down_then_back(self.proxy.cut, self.proxy.open, "Publish: link lost")

    def test_4_a_silent_link_loses_nothing(self):
        self.link_down_then_back(self.proxy.hold, self.proxy.open, "Publish: the link is silent")

    def test_5_history_and_recording_equal_the_venues(self):
        # Some laps complete, then the simulator stops: both relays freeze on its last sample.
        wait_for(lambda: sum(len(c["laps"]) for c in self.venue.json("/api/analytics")["cars"]) >= 12, 120,
                 "laps at the venue")
        gone = "publisher venue-test from 127.0.0.1 gone"
        links_ended = self.public.output().count(gone)
        self.sim.stop()
        wait_for(lambda: self.venue.json("/api/session")["upstream"] == "stale", 30, "the venue's upstream gone")
        wait_for(self.caught_up, 60, "the public relay to catch up")
        # The link stays up, but the public page must not call the venue's last sample live.
        wait_for(lambda: self.public.json("/api/session")["upstream"] == "stale", 30,
                 "the public data stale as the venue's")
        self.assertEqual(self.public.output().count(gone), links_ended)
        if NODE:
            page_check(["http://127.0.0.1:%d/" % self.public.http], "Publish Park", 12, state="stale")
        venue, public = self.venue.json("/api/analytics"), self.public.json("/api/analytics")
        self.assertEqual(laps_of(public), laps_of(venue))
        self.assertEqual(public["bests"], venue["bests"])
        venue_files, public_files = self.venue.recordings(), self.public.recordings()
        self.venue.stop()
        self.public_restart_free = True
        self.assertEqual(len(venue_files), 1)
        self.assertEqual(len(public_files), 1)
        # The public relay's recording is read while it still runs: its newest
        # minute is still beside the file, so the samples and laps are read
        # through the product's own reader (which takes them in), the rest
        # straight from the database.
        self.assertEqual(recording_summary(public_files[0], live=True), recording_summary(venue_files[0], live=True))
        self.assertEqual(recording_results(public_files[0]), recording_results(venue_files[0]))
        wait_for(lambda: self.public.output().count(gone) > links_ended, 30, "the publisher's end logged")
        wait_for(lambda: self.public.json("/api/session")["upstream"] == "stale", 30, "the public data stale")

    def test_6_hostile_ingest_while_serving(self):
        port = self.public.ingest
        serving = lambda: self.public.json("/api/session")["cars"] != []
        flood = []
        try:
            # A flood of connections that say nothing: the ones over the limit are closed at once.
            for _ in range(100):
                flood.append(socket.create_connection(("127.0.0.1", port), timeout=5))
            wait_for(lambda: "attempts already under way" in self.public.output(), 30, "the flood refused")
            self.assertTrue(serving())
        finally:
            for s in flood:
                s.close()
        cases = [
            # what is sent after the connection, what the public relay logs
            ("garbage", lambda: (socket.create_connection(("127.0.0.1", port), timeout=5), b"\x00\xff" * 500),
             "not an HTTP request"),
            ("huge header", lambda: (socket.create_connection(("127.0.0.1", port), timeout=5),
                                     b"GET / HTTP/1.1\r\nX: " + b"a" * 20000 + b"\r\n\r\n"), "not an HTTP request"),
            ("plain GET", lambda: (socket.create_connection(("127.0.0.1", port), timeout=5),
                                   b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"), None),  # one kind of line with the garbage
            ("huge frame", lambda: (ws_connect(port, TOKEN)[0], ws_frame(b"D" + b"\x00" * (2 << 20))),
             "sent a frame over"),
            ("garbage frame", lambda: (ws_connect(port, TOKEN)[0], ws_frame(b"D" + os.urandom(5000))),
             "gone: "),
            ("text in place of a frame", lambda: (ws_connect(port, TOKEN)[0], ws_frame(b"Hello")), "not a data frame"),
        ]
        for name, connect, line in cases:
            with self.subTest(name):
                s, payload = connect()
                try:
                    s.sendall(payload)
                except OSError:
                    pass  # the relay may close before it has read everything
                # The relay ends the connection; lines of one kind are logged
                # at most every few seconds under attack, so the first is looked for.
                wait_for(lambda: closed_by_peer(s), 30, "the relay to close the connection")
                s.close()
                if line:
                    wait_for(lambda: line in self.public.output(), 30, "'%s' logged" % line)
                self.assertTrue(serving())
        self.assertEqual(self.public.proc.poll(), None)


if __name__ == "__main__":
    unittest.main(verbosity=2)
