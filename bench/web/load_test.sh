#!/usr/bin/env bash
# Load test of the web server beside nginx on loopback: wrk with 64
# connections for 30 s against the same static file, and against
# "/objects.js". Not part of ctest; needs wrk and nginx (installed here when
# missing). Usage: bench/web/load_test.sh [build folder]
set -euo pipefail
source "$(dirname "$0")/nginx_reference.sh"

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
nginx_pid=
trap 'kill $server_pid $nginx_pid 2>/dev/null || true; rm -rf "$work"' EXIT
head -c 20480 /dev/urandom | base64 > "$work/styles.css"
chmod 644 "$work/styles.css"

cmake --build "$here/$build" --target web_test_server >/dev/null
(cd "$work" && exec "$here/$build/tools/web_test_server/web_test_server" $port) &
server_pid=$!

# The same HTTP/1.0 behaviour as the encoder: one request per connection.
start_nginx "$work" $nginx_port "$work" "text/css css;" "keepalive_timeout 0;"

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
