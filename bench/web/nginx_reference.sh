# Sourced by the web benchmarks that measure nginx beside the encoder, for
# reference. start_nginx FOLDER PORT ROOT TYPES [SERVER_LINES] writes
# FOLDER/nginx.conf (two workers, no access log, ROOT served on
# 127.0.0.1:PORT with the "types { }" entries TYPES and any further lines of
# its server block), starts nginx in the foreground of a background job,
# sets nginx_pid and gives it a second to listen. The caller stops it.
start_nginx() {
  local folder=$1 port=$2 root=$3 types=$4 server_lines=${5:-}
  cat >"$folder/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $folder/nginx.pid;
error_log $folder/nginx_error.log;
events { worker_connections 4096; }
http {
  access_log off;
  types { $types }
  server { listen 127.0.0.1:$port; root $root; $server_lines }
}
CONF
  nginx -c "$folder/nginx.conf" </dev/null >/dev/null 2>&1 &
  nginx_pid=$!
  sleep 1
}
