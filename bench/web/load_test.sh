#!/usr/bin/env bash
# Load test of the web server beside nginx on loopback: wrk with 64
# connections for 30 s against the same static file, and against
# "/objects.js". Not part of ctest; needs wrk and nginx (installed here when
# missing). Usage: bench/web/load_test.sh [build folder]
set -euo pipefail

build=${1:-build/dev}
duration=${DURATION:-30s}
here=$(cd "$(dirname "$0")/../.." && pwd)
port=18080
nginx_port=18081

for p in wrk nginx-light; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || apt-get install -y -q "$p" >/dev/null
done

work=$(mktemp -d)
chmod 755 "$work"
trap 'kill $server_pid 2>/dev/null || true; [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT
head -c 20480 /dev/urandom | base64 > "$work/styles.css"
chmod 644 "$work/styles.css"

cmake --build "$here/$build" --target web_test_server >/dev/null
(cd "$work" && exec "$here/$build/tools/web_test_server/web_test_server" $port) &
server_pid=$!

cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx_error.log;
events { worker_connections 1024; }
http {
  access_log off;
  types { text/css css; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work;
    # The same HTTP/1.0 behaviour as the encoder: one request per connection.
    keepalive_timeout 0;
  }
}
CONF
nginx -c "$work/nginx.conf"
sleep 1

# The server's own origin: objects.js answers only a client that names it.
run() {
  echo "== $1"
  wrk -t4 -c64 -d"$duration" --latency -H "Connection: close" -H "Origin: http://127.0.0.1:$port" "$2" | grep -E "Requests/sec|99%|Socket errors|Non-2xx|requests in"
}
run "tarvocom /html/styles.css" "http://127.0.0.1:$port/html/styles.css"
run "nginx /styles.css" "http://127.0.0.1:$nginx_port/styles.css"
run "tarvocom /objects.js" "http://127.0.0.1:$port/objects.js"

threads_before=$(ls /proc/$server_pid/task | wc -l)
fds=$(ls /proc/$server_pid/fd | wc -l)
echo "server threads $threads_before, open descriptors $fds while idle"
kill -TERM $server_pid
wait $server_pid && echo "server stopped cleanly"
