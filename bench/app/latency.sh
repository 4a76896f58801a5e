#!/usr/bin/env bash
# Latency and load of the whole encoder on the virtual sound card: the card
# plays the latency probe's composite (a marker burst in the left channel
# every half second) and logs when it hands each period to JACK; the encoder
# streams protected packets with redundancy to the probe on loopback, which
# decodes them, finds the bursts and pairs each with its hand-over. Prints the
# median and 99th percentile of the time from a sample entering the card to its
# packet arriving, and the encoder's share of one core, resident memory and the
# machine's load over the same window. Not part of CI.
#   bench/app/latency.sh BUILD_DIR [SECONDS] [CORE]
# SECONDS is the measured window (default 60); CORE pins the encoder to one core.
# With DETAILS=FILE in the environment the probe's line per marker is kept there.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
core=${3:-}
source "$(dirname "$0")/encoder_home.sh"

probe=$build/tools/latency_probe/tarvo_latency_probe
"$probe" stereo --out "$home/stereo.raw" --seconds 10
"$build/tools/composite_generator/tarvo_composite_generator" --out "$home/probe.wav" --stereo-input "$home/stereo.raw"

encoder_command=("$build/app/tarvocom")
[[ -n $core ]] && encoder_command=(taskset -c "$core" "$build/app/tarvocom")
XDG_CONFIG_HOME=$home "$build/tools/virtual_soundcard/tarvo_virtual_soundcard" --composite "$home/probe.wav" \
  --handover-log "$home/handovers.txt" -- "${encoder_command[@]}" > "$home/encoder.txt" 2>/dev/null &
card=$!
trap 'kill -TERM "$card" 2>/dev/null; wait "$card" 2>/dev/null; rm -rf "$home"' EXIT
# The card and the encoder take a few seconds to come up.
sleep 10
encoder=$(pgrep -P "$card" -x tarvocom)
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$encoder/stat"; }

"$probe" measure --port "$port" --key "$key" --seconds "$seconds" --composite "$home/probe.wav" \
  --handovers "$home/handovers.txt" --details "$home/markers.txt" > "$home/probe.txt" &
measurer=$!
before=$(cpu)
sleep "$seconds"
after=$(cpu)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$encoder/status")
# Resident memory counts the JACK server's shared segment that every client maps.
anon=$(awk '/Pss_Anon/ {print $2}' "/proc/$encoder/smaps_rollup")
jack=$(awk '/^[0-9a-f]+-/ {jack = $6 ~ /^\/dev\/shm\/jack/} /^Rss:/ && jack {sum += $2} END {print sum + 0}' \
  "/proc/$encoder/smaps")
load=$(cut -d' ' -f1-3 /proc/loadavg)
wait "$measurer" || { cat "$home/probe.txt"; exit 1; }
cat "$home/probe.txt"
[[ -n ${DETAILS:-} ]] && cp "$home/markers.txt" "$DETAILS"
awk -v d=$((after - before)) -v t="$ticks" -v s="$seconds" \
  'BEGIN {printf "encoder cpu_percent_of_one_core=%.2f over %d s\n", 100 * d / t / s, s}'
echo "encoder rss_kib=$rss (JACK shared memory $jack, own anonymous memory $anon)"
echo "load average (1, 5, 15 min): $load"
