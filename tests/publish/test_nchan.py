"""Fan-out past one machine: a relay publishes its push state once to Nchan,
two nginx nodes with Nchan kept in step through one Redis serve the page and
the push channel, and a subscriber on each node (WebSocket, as the page
subscribes, and the page itself in headless Chromium) sees the same live
session; one joining late gets the full state first. nginx and Redis run with their own configuration and folders on
loopback and are stopped at the end."""
import base64
import copy
import json
import os
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import unittest
import urllib.request

from publish_support import (NODE, Child, Nginx, Relay, free_port, nchan_block, page_check, wait_for,
                             wait_listening)

RELAY = os.environ.get("CIRCUITCAST_RELAY", "")
NCHAN = "/usr/lib/nginx/modules/ngx_nchan_module.so"


# The relay's samples between two full states at most, and the channel's buffer
# length in the nginx configuration (no run of that many messages lacks a full).
FULL_EVERY = 10
BUFFER = 20


class PageState:
    """A session as the page holds it: a full state, then deltas merged into
    its cars by slot."""

    def __init__(self, full):
        self.seq = full["seq"]
        self.cars = {car["slot"]: dict(car) for car in full["cars"]}

    def apply_delta(self, delta):
        self.seq = delta["seq"]
        for change in delta["cars"]:
            self.cars.setdefault(change["slot"], {}).update(change)


def first_full(subscriber):
    message = subscriber.next()
    while message["type"] != "full":
        message = subscriber.next()
    return message


def follow(subscriber, first, count, until_seq=None):
    """The cars after each sample, by seq, as a page holds them: from the full
    state `first` on, for `count` more messages (or up to `until_seq`). A delta
    must follow the message before it."""
    state = PageState(first)
    states = {state.seq: copy.deepcopy(state.cars)}
    seen = 0
    while (seen < count) if until_seq is None else (state.seq < until_seq):
        message = subscriber.next()
        seen += 1
        if message["type"] == "delta":
            assert message["seq"] == state.seq + 1, "delta %d after %d" % (message["seq"], state.seq)
            state.apply_delta(message)
        elif message["type"] == "full":
            state = PageState(message)
        else:
            continue
        states[state.seq] = copy.deepcopy(state.cars)
    return states


class PushSubscriber:
    """A WebSocket client of the page's push address; reads text messages."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=15)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, key)).encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("no upgrade from port %d" % port)
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise AssertionError("upgrade refused: %r" % head[:200])

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("push connection closed")
            self.buf += chunk
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def next(self):
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._read(8))[0]
            payload = self._read(n)
            if b0 & 0x0F == 1:
                return json.loads(payload)

    def close(self):
        self.sock.close()


@unittest.skipUnless(RELAY and shutil.which("nginx") and shutil.which("redis-server") and os.path.exists(NCHAN),
                     "needs the relay, nginx with Nchan (libnginx-mod-nchan) and redis-server")
class NchanFanOut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="circuitcast-nchan-")
        d = cls.dir
        cls.children = []
        sim = os.path.join(d, "sim")
        os.makedirs(sim)
        subprocess.run([os.environ["CIRCUITCAST_TRACKGEN"], "--out", sim, "--name", "Fan Park"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        sim_port = free_port()
        with open(os.path.join(sim, "CircuitcastPlugin.ini"), "w") as f:
            f.write("[GENERAL]\nPort=%d\nMaxConnections=8\n" % sim_port)
        cls.children.append(Child([os.environ["CIRCUITCAST_SIMHOST"], "--plugin", os.environ["CIRCUITCAST_PLUGIN"],
                                   "--dir", sim, "--track", "Fan Park", "--quiet", "--cars", "8", "--session", "7",
                                   "--classes", "2", "--speed", "4"], sim, "simhost"))
        wait_listening(sim_port)
        redis_dir = os.path.join(d, "redis")
        os.makedirs(redis_dir)
        redis_port = free_port()
        cls.children.append(Child(["redis-server", "--port", str(redis_port), "--bind", "127.0.0.1", "--dir",
                                   redis_dir, "--save", "", "--appendonly", "no"], redis_dir, "redis"))
        wait_listening(redis_port)
        cls.nodes = [free_port(), free_port()]
        relay_http = free_port()
        for i, port in enumerate(cls.nodes):
            block = nchan_block(redis_port, port, relay_http)
            cls.children.append(Nginx(os.path.join(d, "nginx%d" % i), block))
            wait_listening(port)
        cls.relay = Relay(RELAY, os.path.join(d, "relay"),
                          ["--upstream", "127.0.0.1:%d" % sim_port, "--nchan",
                           "http://127.0.0.1:%d/nchan-publish/race" % cls.nodes[0]], http=relay_http)
        cls.children.append(cls.relay)

    @classmethod
    def tearDownClass(cls):
        for child in reversed(cls.children):
            child.stop()
        if os.environ.get("CIRCUITCAST_KEEP_TEST_FILES") is None:
            shutil.rmtree(cls.dir, ignore_errors=True)

    def test_both_nodes_see_the_same_live_session(self):
        wait_for(lambda: self.relay.json("/api/session")["seq"] >= 2, 60, "samples at the relay")
        subscribers = [PushSubscriber(port, "/race/api/live") for port in self.nodes]
        try:
            seen = []
            for subscriber in subscribers:
                messages = [subscriber.next() for _ in range(BUFFER + 4)]
                fulls = [m for m in messages if m["type"] == "full"]
                self.assertTrue(fulls, "no full state among %d messages" % len(messages))
                self.assertEqual(fulls[0]["session"]["track"], "Fan Park")
                seen.append({(m["type"], m.get("seq")): m for m in messages if m["type"] in ("full", "delta")})
            common = set(seen[0]) & set(seen[1])
            self.assertTrue(common, "the two nodes delivered no sample in common")
            for key in common:
                self.assertEqual(seen[0][key], seen[1][key])
            # The relay sends each state once, whatever the number of subscribers.
            self.assertIn("Publishing push messages to Nchan", self.relay.output())
            # The page comes through the same nodes.
            page = urllib.request.urlopen("http://127.0.0.1:%d/race/" % self.nodes[1], timeout=10).read()
            self.assertIn(b"<html", page.lower())
        finally:
            for subscriber in subscribers:
                subscriber.close()

    @unittest.skipUnless(NODE, "needs node (for headless Chromium)")
    def test_a_browser_on_each_node_sees_the_same_live_session(self):
        wait_for(lambda: self.relay.json("/api/session")["seq"] >= 2, 60, "samples at the relay")
        # The scripted race's first phase events are out, and out of the
        # channel's buffer, before the tabs open: a page that joins late lists
        # them too.
        wait_for(lambda: len(self.relay.json("/api/events?from=0")["events"]) >= 2, 90, "race-control events")
        seq = self.relay.json("/api/session")["seq"]
        wait_for(lambda: self.relay.json("/api/session")["seq"] > seq + BUFFER + 2, 90, "more samples")
        page_check(["http://127.0.0.1:%d/race/" % port for port in self.nodes], "Fan Park", 8,
                   events="http://127.0.0.1:%d/api/events?from=0" % self.relay.http)

    def test_a_late_joiner_gets_the_full_state_first_and_the_deltas_rebuild_it(self):
        wait_for(lambda: self.relay.json("/api/session")["seq"] >= FULL_EVERY + 2, 90, "samples at the relay")
        # A page connected to the relay itself gets every sample's delta.
        direct = PushSubscriber(self.relay.http, "/api/live")
        late = PushSubscriber(self.nodes[1], "/race/api/live")
        try:
            # What the channel keeps comes first: a full state is among it, and
            # only what a page skips (deltas it cannot apply, events) before it.
            skipped = 0
            first = late.next()
            while first["type"] != "full":
                self.assertIn(first["type"], ("delta", "events"))
                skipped += 1
                self.assertLess(skipped, BUFFER, "no full state among the messages kept")
                first = late.next()
            self.assertEqual(len(first["cars"]), 8)
            # Applied as the page applies them, the messages through Nchan give
            # the same cars, sample by sample, as those of the relay itself.
            direct_first = first_full(direct)
            through_nchan = follow(late, first, 0, until_seq=direct_first["seq"] + FULL_EVERY)
            from_relay = follow(direct, direct_first, 0, until_seq=max(through_nchan))
            common = sorted(set(through_nchan) & set(from_relay))
            self.assertGreaterEqual(len(common), FULL_EVERY, "too few samples seen both ways")
            for n in common:
                self.assertEqual(through_nchan[n], from_relay[n], "the cars at sample %d" % n)
        finally:
            late.close()
            direct.close()

    def test_the_relays_work_does_not_grow_with_subscribers(self):
        """The relay holds the same connections with 200 subscribers on the
        nodes as with none (it posts each message once, to one node). Its CPU
        over a window of samples with and without them is printed, not checked
        (clock ticks are too coarse for a check)."""
        pid = self.relay.proc.pid

        def sockets():
            fd = "/proc/%d/fd" % pid
            count = 0
            for name in os.listdir(fd):
                try:
                    count += os.readlink(os.path.join(fd, name)).startswith("socket:")
                except OSError:
                    pass  # closed meanwhile
            return count

        def cpu_ticks():
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])

        def window(samples):
            seq, ticks = self.relay.json("/api/session")["seq"], cpu_ticks()
            wait_for(lambda: self.relay.json("/api/session")["seq"] >= seq + samples, 120, "samples at the relay")
            return cpu_ticks() - ticks, sockets()

        wait_for(lambda: self.relay.json("/api/session")["seq"] >= 2, 60, "samples at the relay")
        alone_ticks, alone_sockets = window(20)
        subscribers = [PushSubscriber(self.nodes[i % 2], "/race/api/live") for i in range(200)]
        stop = threading.Event()

        def drain():
            socks = [s.sock for s in subscribers]
            while not stop.is_set() and socks:
                ready, _, _ = select.select(socks, [], [], 0.2)
                for sock in ready:
                    try:
                        if not sock.recv(65536):
                            socks.remove(sock)
                    except OSError:
                        socks.remove(sock)

        drainer = threading.Thread(target=drain)
        drainer.start()
        try:
            loaded_ticks, loaded_sockets = window(20)
        finally:
            stop.set()
            drainer.join()
            for subscriber in subscribers:
                subscriber.close()
        print("relay over 20 samples: CPU %d ticks alone, %d with 200 subscribers; %d and %d sockets"
              % (alone_ticks, loaded_ticks, alone_sockets, loaded_sockets))
        # One more for a request of this test's own that is still closing.
        self.assertLessEqual(loaded_sockets, alone_sockets + 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
