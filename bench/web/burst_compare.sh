#!/usr/bin/env bash
# Bursts from one address, this tree's encoder beside an earlier commit's
# (9499ab9 unless BASE names another), both run side by side on loopback:
# wrk at -c8, -c64 and -c256, keep-alive and "Connection: close", against a
# small file and the application bundle, in alternating rounds. Prints per
# cell the median rate of each, their ratio, and the replies that were not
# 2xx and the connections closed without a reply (wrk's read errors) over all
# rounds. A reply of the encoder ends with the close (HTTP/1.0, no length),
# which wrk also counts as a read error: a connection closed without a reply
# is a read error beyond the replies. NGINX=1 adds nginx serving the same
# bytes, for reference.
# Not part of ctest; needs wrk and ccache (installed here when missing) and
# nginx-light for NGINX=1.
# CONNECTIONS="8 64 256", DURATION=5s and ROUNDS=3 may be set.
# Usage: bench/web/burst_compare.sh [build folder of this tree, default build/release]
set -euo pipefail
source "$(dirname "$0")/nginx_reference.sh"

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build/release}
base=${BASE:-9499ab9}
duration=${DURATION:-5s}
rounds=${ROUNDS:-3}
small=/images/logo.svg
bundle=/js/dynamic-min.js

scratch=$(mktemp -d)
chmod 755 "$scratch"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done

  git -C "$here" worktree remove --force "$scratch/base" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

for p in wrk ccache; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || apt-get install -y -q "$p" >/dev/null
done

echo "building $base in $scratch/base" >&2
git -C "$here" worktree add --detach "$scratch/base" "$base" >/dev/null 2>&1
# Relative paths, so that ccache finds the earlier runs' objects.
CCACHE_BASEDIR="$scratch/base" cmake -S "$scratch/base" -B "$scratch/base/build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DTARVO_BENCH=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
CCACHE_BASEDIR="$scratch/base" ninja -C "$scratch/base/build" tarvocom >/dev/null
cmake --build "$here/$build" --target tarvocom >/dev/null

# An encoder with only its web interface on port $2 (no sound card: it says
# so in its log and serves the interface all the same).
start_encoder() {
  local binary=$1 port=$2 home="$scratch/home$2"
  mkdir -p -m 700 "$home/tarvocom"
  printf '%s\r\n' "[Web interface]" "Port=$port" >"$home/tarvocom/tarvocom.ini"
  XDG_CONFIG_HOME=$home "$binary" >"$home/log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port$small" && return; sleep 0.1; done
  echo "the encoder on port $port did not answer" >&2
  exit 1
}

port_base=$((20000 + RANDOM % 20000))
port_new=$((port_base + 1))
start_encoder "$scratch/base/build/app/tarvocom" $port_base
start_encoder "$here/$build/app/tarvocom" $port_new
servers=("$base:$port_base" "this:$port_new")

if [ "${NGINX:-0}" = 1 ]; then
  port_nginx=$((port_base + 2))
  mkdir -p "$scratch/www/images" "$scratch/www/js"
  curl -s -o "$scratch/www$small" "http://127.0.0.1:$port_new$small"
  curl -s -o "$scratch/www$bundle" "http://127.0.0.1:$port_new$bundle"
  chmod -R a+rX "$scratch/www"
  start_nginx "$scratch" $port_nginx "$scratch/www" "image/svg+xml svg; application/javascript js;"
  pids+=("$nginx_pid")
  servers+=("nginx:$port_nginx")
fi

# One wrk run: "rate non2xx closedWithoutReply".
measure() {
  local port=$1 connections=$2 mode=$3 path=$4 header=()
  [ "$mode" = close ] && header=(-H "Connection: close")
  wrk -t4 -c"$connections" -d"$duration" "${header[@]}" "http://127.0.0.1:$port$path" | awk '
    /requests in/ { replies = $1 }
    /Requests\/sec/ { rate = $2 }
    /Non-2xx/ { non2xx = $NF }
    /Socket errors/ { gsub(",", ""); read = $6 }
    END { closed = read - replies; if (closed < 0) closed = 0; printf "%s %d %d\n", rate + 0, non2xx, closed }'
}

results="$scratch/results"
: >"$results"
for round in $(seq "$rounds"); do
  order=("${servers[@]}")
  # Alternating rounds: neither server always runs first.
  if [ $((round % 2)) = 0 ]; then order=("${servers[1]}" "${servers[0]}" "${servers[@]:2}"); fi
  for connections in ${CONNECTIONS:-8 64 256}; do
    for mode in keep-alive close; do
      for path in $small $bundle; do
        for server in "${order[@]}"; do
          echo "$round ${server%%:*} $connections $mode $path $(measure "${server##*:}" "$connections" "$mode" "$path")" >>"$results"
        done
      done
    done
  done
  echo "round $round done" >&2
done
for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || echo "server process $pid ended during the runs" >&2; done
cat "$results" >&2

names=$(printf '%s\n' "${servers[@]}" | sed 's/:.*//' | tr '\n' ' ')
python3 - "$results" "$base" $names <<'PY'
import statistics, sys
results, base, names = sys.argv[1], sys.argv[2], sys.argv[3:]
cells = {}
for line in open(results):
    _, name, c, mode, path, rate, non2xx, read = line.split()
    cell = cells.setdefault((int(c), mode, path), {})
    entry = cell.setdefault(name, {"rates": [], "non2xx": 0, "read": 0})
    entry["rates"].append(float(rate))
    entry["non2xx"] += int(non2xx)
    entry["read"] += int(read)
print("| -c | mode | path | " + " | ".join(f"{n} req/s (non-2xx, closed)" for n in names) + " | this/" + base + " |")
print("|---" * (len(names) + 4) + "|")
for key in sorted(cells):
    cell = cells[key]
    med = {n: statistics.median(cell[n]["rates"]) for n in names}
    cols = " | ".join(f"{med[n]:.0f} ({cell[n]['non2xx']}, {cell[n]['read']})" for n in names)
    print(f"| {key[0]} | {key[1]} | {key[2]} | {cols} | {med['this'] / med[base]:.2f} |")
PY
