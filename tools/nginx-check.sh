#!/bin/sh
# Runs docs/nginx/circuitcast.conf in a private nginx on loopback in front of a
# running relay's web port and checks what it is for: the page, /api/session
# answered from the cache (HIT) and by 304 on its ETag, /api/track, a method
# other than GET refused, and the push channel through the proxy (one client
# for a few seconds, every delta in order). With --clients N it then measures
# N push clients through nginx (circuitcast-pushload).
#
#   tools/nginx-check.sh --relay 127.0.0.1:8080 [--clients 1000 --duration 30] [--pid RELAY_PID]
#   tools/nginx-check.sh                 starts circuitcast-webhost (a made-up race) as the relay
#
# Environment: BUILD_DIR (default build/), NGINX_PORT (default: a free port).
# Exits non-zero when a check fails; nginx and anything it started are stopped.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
relay=""
clients=0
duration=30
pid=""
while [ $# -gt 0 ]; do
  case $1 in
    --relay) relay=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --pid) pid=$2; shift 2 ;;
    *) echo "usage: $0 [--relay HOST:PORT] [--clients N] [--duration S] [--pid RELAY_PID]" >&2; exit 2 ;;
  esac
done

pushload=$build/tools/pushload/circuitcast-pushload
[ -x "$pushload" ] || { echo "nginx-check: build circuitcast-pushload first ($pushload)" >&2; exit 2; }

work=$(mktemp -d /tmp/circuitcast-nginx.XXXXXX)
started=""
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  for p in $started; do kill "$p" 2>/dev/null || true; done
  sleep 0.3
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

if [ -z "$relay" ]; then
  webhost=$build/tools/pushload/circuitcast-webhost
  [ -x "$webhost" ] || { echo "nginx-check: no --relay and no $webhost" >&2; exit 2; }
  "$webhost" --http 0 --bind 127.0.0.1 >"$work/webhost.log" 2>&1 &
  started="$started $!"
  pid=${pid:-$!}
  for _ in $(seq 50); do grep -q '^port ' "$work/webhost.log" 2>/dev/null && break; sleep 0.1; done
  relay=127.0.0.1:$(sed -n 's/^port //p' "$work/webhost.log")
  sleep 1.5  # a sample or two
fi

port=${NGINX_PORT:-$(free_port)}
mkdir -p "$work/cache" "$work/tmp"
# Started as root, nginx's workers run as nobody: they need the cache and
# temporary folders for themselves.
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  chown nobody "$work/cache" "$work/tmp"
fi
sed -e "s|server 127.0.0.1:8080;|server $relay;|" \
    -e "s|listen 80;|listen 127.0.0.1:$port;|" \
    -e "s|/var/cache/nginx/circuitcast|$work/cache|" \
    "$root/docs/nginx/circuitcast.conf" >"$work/circuitcast.conf"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
error_log $work/error.log warn;
pid $work/nginx.pid;
worker_rlimit_nofile 20000;
events { worker_connections 10000; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  include $work/circuitcast.conf;
}
CONF
nginx -t -p "$work" -c "$work/nginx.conf" >"$work/test.log" 2>&1 || { cat "$work/test.log" >&2; exit 1; }
nginx -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log"
for _ in $(seq 50); do [ -f "$work/nginx.pid" ] && break; sleep 0.1; done

base=http://127.0.0.1:$port
failed=0
set +e  # from here each check reports and the run goes on
check() {  # check NAME CONDITION-RESULT(0/1) DETAIL
  if [ "$2" -eq 0 ]; then echo "ok    $1"; else echo "FAIL  $1: $3"; failed=1; fi
}

# The page, as the relay serves it.
curl -s -o "$work/page.nginx" "$base/"
curl -s -o "$work/page.relay" "http://$relay/"
[ -s "$work/page.relay" ] && cmp -s "$work/page.nginx" "$work/page.relay"
check "page through nginx equals the relay's" $? "bodies differ or empty"

# The session: a second request within the second is a cache hit.
curl -s -D "$work/h1" -o "$work/s1" "$base/api/session"
curl -s -D "$work/h2" -o "$work/s2" "$base/api/session"
grep -qi '^x-cache-status: hit' "$work/h2"; check "/api/session cached (HIT)" $? "$(grep -i '^x-cache-status' "$work/h2" | tr -d '\r')"
etag=$(sed -n 's/^[Ee][Tt][Aa][Gg]: //p' "$work/h2" | tr -d '\r')
[ -n "$etag" ]; check "/api/session has an ETag" $? "none"
code=$(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" "$base/api/session")
[ "$code" = 304 ]; check "/api/session If-None-Match answered 304" $? "got $code"
grep -q '"cars"' "$work/s1"; check "/api/session is the session's JSON" $? "$(head -c 100 "$work/s1")"

# The outline (404 until the relay has one).
code=$(curl -s -o /dev/null -w '%{http_code}' "$base/api/track")
[ "$code" = 200 ] || [ "$code" = 404 ]; check "/api/track answered ($code)" $? "got $code"

# Only GET.
code=$(curl -s -o /dev/null -w '%{http_code}' -X POST "$base/api/session")
[ "$code" = 403 ]; check "POST refused by nginx" $? "got $code"

# The push channel through the proxy.
if "$pushload" --server "127.0.0.1:$port" --clients 1 --duration 3 >"$work/push1.log" 2>&1; then r=0; else r=1; fi
check "/api/live through nginx: deltas in order" $r "$(cat "$work/push1.log")"

if [ "$clients" -gt 0 ]; then
  echo "== $clients push clients through nginx for $duration s"
  set -- --server "127.0.0.1:$port" --clients "$clients" --duration "$duration"
  [ -n "$pid" ] && set -- "$@" --pid "$pid"
  "$pushload" "$@" || failed=1
  nginx_pid=$(cat "$work/nginx.pid")
  echo "nginx worker(s): $(ps -o pid=,rss=,time= --ppid "$nginx_pid" | awk '{printf "pid %s rss %.1f MB cpu %s; ", $1, $2/1024, $3}')"
fi

[ -s "$work/error.log" ] && grep -E '\[(error|crit|alert|emerg)\]' "$work/error.log" | grep -v 'access forbidden by rule' | head -5
exit $failed
