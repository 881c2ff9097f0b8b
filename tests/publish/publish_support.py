"""What the publish tests share: free ports, child processes in their own
folders, a certificate authority made for the run, nginx as the TLS front with
its own configuration and folders, and a TCP proxy that can cut the link or
hold it silent. Every wait is bounded; everything started is stopped."""
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time
import urllib.request

NODE = os.environ.get("CIRCUITCAST_NODE", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out after %s s waiting for %s" % (timeout, what))


class Child:
    """A program run with its output in a file of `folder`."""

    def __init__(self, args, folder, name):
        self.out_path = os.path.join(folder, name + ".out")
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen(args, stdout=self.out, stderr=subprocess.STDOUT, cwd=folder)

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        return self.proc.returncode


class Relay(Child):
    def __init__(self, exe, folder, args, http=0):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        super().__init__([exe, "--log", os.path.join(folder, "relay.log"), "--bind", "127.0.0.1", "--port", "0",
                          "--http", str(http), "--record", os.path.join(folder, "rec")] + args, folder, "relay")
        m = wait_for(lambda: re.search(r"Serving viewers on port (\d+) and the web page on port (\d+)",
                                       self.output()) or self.proc.poll() is not None, 30, "the relay to serve")
        if m is True:
            raise AssertionError("relay ended: " + self.output())
        self.port, self.http = int(m.group(1)), int(m.group(2))
        m = re.search(r"Taking a publisher on port (\d+)", self.output())
        self.ingest = int(m.group(1)) if m else 0

    def get(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.http, path), timeout=10) as r:
            return r.read()

    def json(self, path):
        return json.loads(self.get(path))

    def recordings(self):
        folder = os.path.join(self.folder, "rec")
        return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".sqlite"))


def page_check(urls, track, cars, state="live", seconds=90, events=None):
    """The live page in headless Chromium (page_check.mjs), one tab per URL:
    each must show `track` in `state` with `cars` cars, and all the same cars
    (and, given `events`, the URL of a relay's /api/events?from=0, every event
    it lists in the race-control feed). What each tab showed, or an
    AssertionError with the script's words."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_check.mjs")
    args = [NODE, script, "--track", track, "--cars", str(cars), "--state", state, "--seconds", str(seconds)]
    if events:
        args += ["--events", events]
    for url in urls:
        args += ["--url", url]
    done = subprocess.run(args, capture_output=True, timeout=seconds * len(urls) + 180)
    out = done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")
    if done.returncode != 0:
        raise AssertionError("the page in Chromium: " + out)
    return [json.loads(line) for line in done.stdout.decode().splitlines() if line.startswith("{")]


def make_certificates(folder):
    """A CA, a server certificate it signed for localhost and 127.0.0.1, and a
    second CA that signed nothing of ours (for the bad certificate)."""
    def run(*args):
        subprocess.run(["openssl"] + list(args), cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    for name in ("ca", "other-ca"):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
            "-days", "2", "-subj", "/CN=circuitcast test " + name)
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
        "/CN=localhost")
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
        "server.pem", "-days", "2", "-extfile", "san.ext")
    return os.path.join(folder, "ca.pem"), os.path.join(folder, "other-ca.pem")


class Nginx(Child):
    """nginx in the foreground with a configuration and folders of its own."""

    def __init__(self, folder, http_block, connections=1024):
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
        conf = os.path.join(folder, "nginx.conf")
        modules = ""
        for path in ("/usr/lib/nginx/modules/ngx_nchan_module.so",):
            if "nchan" in http_block and os.path.exists(path):
                modules += "load_module %s;\n" % path
        with open(conf, "w") as f:
            f.write(modules + """
daemon off;
master_process off;
worker_processes 1;
pid %(d)s/nginx.pid;
error_log %(d)s/error.log info;
worker_rlimit_nofile %(files)d;
events { worker_connections %(connections)d; }
http {
  access_log %(d)s/access.log;
  client_body_temp_path %(d)s/tmp/body;
  proxy_temp_path %(d)s/tmp/proxy;
  fastcgi_temp_path %(d)s/tmp/fastcgi;
  uwsgi_temp_path %(d)s/tmp/uwsgi;
  scgi_temp_path %(d)s/tmp/scgi;
%(block)s
}
""" % {"d": folder, "block": http_block, "connections": connections, "files": 2 * connections + 64})
        super().__init__(["nginx", "-p", folder, "-c", conf, "-e", os.path.join(folder, "error.log")], folder,
                         "nginx")

    def error_log(self):
        with open(os.path.join(os.path.dirname(self.out_path), "error.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")


def nchan_block(redis_port, port, relay_http):
    """An nginx+Nchan node on `port`: the relay publishes each push state to
    /nchan-publish/race, Redis keeps the nodes in step, the page's push
    address /race/api/live is Nchan's and the rest of /race/ is the relay's."""
    return """
  nchan_redis_url "redis://127.0.0.1:%(redis)d";
  server {
    listen 127.0.0.1:%(port)d;
    # The relay publishes here; nobody else may.
    location = /nchan-publish/race {
      allow 127.0.0.1; deny all;
      nchan_publisher;
      nchan_channel_id race;
      nchan_use_redis on;
      nchan_message_buffer_length 20;
      nchan_message_timeout 1h;
    }
    # The page's own push address under /race/: subscribers join here.
    location = /race/api/live {
      nchan_subscriber websocket eventsource;
      nchan_channel_id race;
      nchan_use_redis on;
      nchan_subscriber_first_message oldest;
    }
    location /race/ {
      proxy_pass http://127.0.0.1:%(relay)d/;
    }
  }""" % {"redis": redis_port, "port": port, "relay": relay_http}


def wait_listening(port, timeout=20):
    def up():
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False
    wait_for(up, timeout, "port %d to listen" % port)


class CutProxy:
    """A TCP proxy on loopback: forwards while open; cut() closes every link
    and refuses new ones; hold() keeps links up but passes nothing."""

    def __init__(self, target_port):
        self.target = target_port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.state = "open"
        self.links = []
        self.lock = threading.Lock()
        self.accepted = 0
        self.running = True
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if self.state == "cut":
                client.close()
                continue
            try:
                server = socket.create_connection(("127.0.0.1", self.target), timeout=5)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.links.append((client, server))
                self.accepted += 1
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    def _pump(self, src, dst):
        src.settimeout(0.2)
        while self.running:
            if self.state == "hold":
                time.sleep(0.05)
                continue
            try:
                data = src.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            try:
                dst.sendall(data)
            except OSError:
                break
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _close_links(self):
        with self.lock:
            for a, b in self.links:
                for s in (a, b):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                    s.close()
            self.links = []

    def cut(self):
        self.state = "cut"
        self._close_links()

    def hold(self):
        self.state = "hold"

    def open(self):
        if self.state == "hold":
            # A held link's ends have given up on it by now.
            self._close_links()
        self.state = "open"

    def close(self):
        self.running = False
        self.listener.close()
        self._close_links()
