#!/usr/bin/env bash
# A soak of the encoder on the virtual sound card whose JACK server is killed
# (SIGKILL, as a crashed server) and brought back under the same name at a
# fixed interval. The encoder runs as its service unit would run it: started
# again after an exit with code 75 (Restart=on-failure), RESTART_SECONDS later
# (the unit's RestartSec; 0 measures the encoder's own part). A receiver on
# loopback records every pause of the packet stream.
#
#   scripts/soak-card-outages.sh [BUILD_DIR] [SECONDS] [INTERVAL] [WORK_DIR] [RESTART_SECONDS]
#
# Defaults: build/asan, 1800 s, 300 s, a new temporary folder, 0 s. It copies
# the binaries first, so a rebuild during the soak changes nothing. The report
# (WORK_DIR/report.txt) gives, for each outage, the time without packets, the
# device each run of the encoder opened first, then whether the encoder
# stopped with exit 0 and whether the settings file still names the card.
# Exit status 0 when all of that holds and every run opened the card first.
set -euo pipefail

build=$(realpath "${1:-build/asan}")
seconds=${2:-1800}
interval=${3:-300}
work=${4:-$(mktemp -d /tmp/tarvo-soak.XXXXXX)}
restart_seconds=${5:-0}
mkdir -p "$work/bin" "$work/home/tarvocom"
cp "$build/app/tarvocom" "$build/tools/virtual_soundcard/tarvo_virtual_soundcard" "$work/bin/"
cd "$work"

# One name for every soak: a killed server's registry slot is reclaimed by
# the next server of the same name.
server="tarvo-vcard-soak"
device="composite_player (JACK Audio Connection Kit)"
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
web=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Input sound card]\r\nDevice ID=%s\r\n[Orvane Tarvocom Encoder]\r\nNumber of active outputs=1\r\nOrvane Tarvocom Enabled 0=1\r\nOrvane Tarvocom IP 0=127.0.0.1\r\nOrvane Tarvocom Port 0=%s\r\n[Web interface]\r\nPort=%s\r\n' \
    "$device" "$port" "$web" > home/tarvocom/tarvocom.ini

# The receiver: one line per pause of more than half a second, and a summary.
python3 - "$port" > receiver.txt <<'EOF' &
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.settimeout(0.1)
last, count = None, 0
while True:
    try:
        s.recv(65536)
    except socket.timeout:
        continue
    now = time.monotonic()
    if last is not None and now - last > 0.5:
        print(f"pause {now - last:.2f} s ending at {time.strftime('%H:%M:%S')}", flush=True)
    last = now
    count += 1
    if count % 10000 == 0:
        print(f"packets {count} at {time.strftime('%H:%M:%S')}", flush=True)
EOF
receiver=$!

# The card serves commands until its input ends: a pipe this script holds open.
mkfifo card.in
exec 3<> card.in
start_card() {
    bin/tarvo_virtual_soundcard --server "$server" <&3 >> card.txt 2>&1 &
    card=$!
}

kill_server() {
    local pid
    for pid in $(pgrep -u "$(id -u)" -x jackd); do
        if tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q -- " -n $server "; then kill -KILL "$pid"; fi
    done
}

# The encoder under its "service manager".
(
    while :; do
        code=0
        JACK_DEFAULT_SERVER=$server XDG_CONFIG_HOME=$work/home DBUS_SESSION_BUS_ADDRESS= bin/tarvocom >> encoder.txt 2>&1 &
        echo $! > encoder.pid
        wait $! || code=$?
        echo "encoder exit $code at $(date +%H:%M:%S)" >> supervisor.txt
        [ "$code" = 75 ] || break
        sleep "$restart_seconds"
    done
) &
supervisor=$!

start_card
end=$((SECONDS + seconds))
outages=0
while [ $((SECONDS + interval)) -le $end ]; do
    sleep "$interval"
    echo "server killed at $(date +%H:%M:%S)" >> supervisor.txt
    kill_server
    outages=$((outages + 1))
    wait "$card" 2>/dev/null || true
    start_card
done
sleep $((end - SECONDS > 0 ? end - SECONDS : 0))

kill -TERM "$(cat encoder.pid)"
wait "$supervisor" || true
# The card ends its server in order: a killed one would keep its slot in
# JACK's registry of eight servers for the whole machine.
kill -TERM "$card"
wait "$card" 2>/dev/null || true
kill "$receiver"
wait "$receiver" 2>/dev/null || true
exec 3>&-

{
    echo "outages: $outages over $seconds s"
    grep '^pause' receiver.txt || echo "no pause"
    cat supervisor.txt
    # Each run of the encoder starts with "Starting Tarvocom".
    awk '/Starting Tarvocom/ { run++; first = 0 }
         /Opening input device/ && !first { first = 1; sub(/.*Opening input device/, ""); print "run " run " opened first:" $0 }' encoder.txt
    last=$(tail -n 1 supervisor.txt)
    grep -q "Device ID=$device" home/tarvocom/tarvocom.ini && echo "settings keep the card" || echo "SETTINGS LOST THE CARD"
    echo "$last"
} > report.txt
cat report.txt
[[ "$last" == "encoder exit 0 "* ]] && grep -q "Device ID=$device" home/tarvocom/tarvocom.ini &&
    ! grep "opened first:" report.txt | grep -qv '("composite_player" @ JACK Audio Connection Kit)'
