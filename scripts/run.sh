#!/usr/bin/env bash
# Builds the encoder (optimised) and runs it on a machine without a sound card:
# the virtual 192 kHz sound card (a private JACK server) loops the test
# composite (stereo music with RDS) on the input device "composite_player",
# the encoder sends the stream to 127.0.0.1, and the test receiver there
# prints what arrived every 5 seconds. Ctrl+C stops everything.
#
# The demo keeps its settings under the build tree, so a user's own settings
# are untouched; a settings file made there by an earlier run is kept.
#   scripts/run.sh            (TARVO_DEMO_PORT sets the destination port, 8854 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target tarvocom tarvo_virtual_soundcard test_receiver

export XDG_CONFIG_HOME="$PWD/$build/demo-config"
settings="$XDG_CONFIG_HOME/tarvocom/tarvocom.ini"
if [[ ! -e "$settings" ]]; then
  mkdir -p "$(dirname "$settings")"
  chmod 700 "$XDG_CONFIG_HOME" "$(dirname "$settings")"
  (umask 077; printf '%s\r\n' '[Input sound card]' 'Device ID=composite_player (JACK Audio Connection Kit)' \
    '[Orvane Tarvocom Encoder]' 'Orvane Tarvocom  version=4' 'Number of active outputs=1' \
    'Orvane Tarvocom Enabled 0=1' 'Orvane Tarvocom IP 0=127.0.0.1' "Orvane Tarvocom Port 0=${TARVO_DEMO_PORT:-8854}" \
    >"$settings")
fi

# A value of the settings file: setting (section, key, default).
setting() {
  awk -v section="[$1]" -v key="$2=" '{ sub(/\r$/, "") } /^\[/ { in_section = ($0 == section) }
    in_section && index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$settings" | grep . || echo "$3"
}
port=$(setting "Orvane Tarvocom Encoder" "Orvane Tarvocom Port 0" 8854)
web_port=$(setting "Web interface" "Port" 8080)

receiver_loop() {
  while :; do
    "$build/tools/test_receiver/test_receiver" "$port" --seconds 5 | tail -n 1 | sed 's/^/test_receiver: /'
  done
}
receiver_loop &
receiver=$!
"$build/tools/virtual_soundcard/tarvo_virtual_soundcard" -- "$build/app/tarvocom" &
card=$!

stop_receiver() {
  pkill -TERM -P "$receiver" 2>/dev/null || true
  kill -TERM "$receiver" 2>/dev/null || true
  wait "$receiver" 2>/dev/null || true
}
# The card passes the signal on to the encoder, which stops in order and saves.
stop() { kill -TERM "$card" 2>/dev/null || true; }
trap stop INT TERM

cat <<TEXT

Tarvocom is running on the virtual sound card and sends to 127.0.0.1:$port.
  browser:   http://127.0.0.1:$web_port/
  settings:  $settings
  log files: $XDG_CONFIG_HOME/tarvocom/tarvocom.log/
Ctrl+C stops the encoder, the sound card and the receiver.

TEXT
status=0
wait "$card" || status=$?
# A signal interrupts the wait: wait again until the encoder has finished its stop.
while kill -0 "$card" 2>/dev/null; do
  status=0
  wait "$card" || status=$?
done
stop_receiver
echo "Stopped."
exit "$status"
