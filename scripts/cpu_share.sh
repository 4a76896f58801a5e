#!/usr/bin/env bash
# The encoder's share of one core, thread by thread, on the virtual 192 kHz
# sound card playing the test composite (real stereo music with RDS), at
# stream format 3 ("version 4") and 320 kbit/s to a receiver on loopback.
# Reads each thread's user and system time from /proc before and after the
# measured window, so the figures are CPU time, not wall-clock guesses; the
# JACK server's share is printed beside them. Not part of CI.
#   scripts/cpu_share.sh [SECONDS] [BUILD_DIR]     (60 s, build/release)
# The optimised tree must be built (scripts/bench.sh or scripts/run.sh do it).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/release}

port=$((20000 + RANDOM % 20000))
home=$(mktemp -d)
card=
receiver=
# Runs however the script ends. The programs end by the TERM sent here, so
# their exit codes are not the script's, and set -e must not stop the clean-up
# before the folder is removed.
cleanup() {
  local pid
  for pid in $card $receiver; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $card $receiver; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -m 700 "$home/tarvocom"
printf '%s\r\n' "[Input sound card]" "Device ID=composite_player (JACK Audio Connection Kit)" \
  "[Orvane Tarvocom Encoder]" "Orvane Tarvocom  version=4" "Orvane Tarvocom Bitrate V2=320" \
  "Number of active outputs=1" "Orvane Tarvocom Enabled 0=1" "Orvane Tarvocom IP 0=127.0.0.1" \
  "Orvane Tarvocom Port 0=$port" "[Web interface]" "Port=0" > "$home/tarvocom/tarvocom.ini"

"$build/tools/test_receiver/test_receiver" "$port" --seconds $((seconds + 30)) > "$home/receiver.txt" 2>&1 &
receiver=$!
XDG_CONFIG_HOME=$home "$build/tools/virtual_soundcard/tarvo_virtual_soundcard" -- "$build/app/tarvocom" \
  > "$home/encoder.txt" 2>&1 &
card=$!

# The card and the encoder take some seconds to come up (more on a loaded
# machine), then ten to settle.
encoder=
for _ in $(seq 120); do
  encoder=$(pgrep -P "$card" -x tarvocom || true)
  [[ -n $encoder ]] && break
  sleep 0.5
done
[[ -n $encoder ]] || { echo "the encoder did not start"; cat "$home/encoder.txt"; exit 1; }
sleep 10
jackd=$(pgrep -x jackd -P "$card" || pgrep -n -x jackd || true)

# One line per thread: id, name, user + system ticks (the name may hold
# spaces, so the fields are counted from the closing parenthesis), and its
# sleeps so far (its voluntary context switches: each a wait that blocked).
threads() {
  for task in /proc/"$encoder"/task/*; do
    switches=$(awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null || echo 0)
    awk -v switches="$switches" '{ line = $0; name = substr(line, index(line, "(") + 1); name = substr(name, 1, length(name) - length(substr(line, match(line, /\) [A-Z] /))));
           rest = substr(line, match(line, /\) [A-Z] /) + 2); split(rest, f, " ");
           gsub(/ /, "_", name); print $1, name, f[12] + f[13], switches }' "$task/stat" 2>/dev/null || true
  done
}
process_ticks() { [[ -n $1 ]] && awk '{ sub(/.*\) /, ""); split($0, f, " "); print f[12] + f[13] }' "/proc/$1/stat" || echo 0; }

threads > "$home/before.txt"
jack_before=$(process_ticks "$jackd")
sleep "$seconds"
threads > "$home/after.txt"
jack_after=$(process_ticks "$jackd")

ticks=$(getconf CLK_TCK)
echo "format 3 at 320 kbit/s on the virtual card, $seconds s, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  thread               share   sleeps per second"
awk -v t="$ticks" -v s="$seconds" '
  FNR == NR { before[$1] = $3; switchedBefore[$1] = $4; next }
  { used = $3 - ($1 in before ? before[$1] : 0); share[$2] += used; total += used
    switched[$2] += $4 - ($1 in switchedBefore ? switchedBefore[$1] : 0) }
  END {
    for (name in share) printf "  %-20s %6.2f %% %8.0f\n", name, 100 * share[name] / t / s, switched[name] / s | "sort -k2 -rn"
    close("sort -k2 -rn")
    printf "  %-20s %6.2f %% of one core\n", "encoder process", 100 * total / t / s
  }' "$home/before.txt" "$home/after.txt"
awk -v d=$((jack_after - jack_before)) -v t="$ticks" -v s="$seconds" \
  'BEGIN { printf "  %-20s %6.2f %% of one core\n", "jackd", 100 * d / t / s }'
