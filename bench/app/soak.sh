#!/usr/bin/env bash
# Soak run of the whole encoder on the virtual sound card: the encoder streams
# protected packets with redundancy to the test receiver on loopback for
# MINUTES minutes (default 30) while its resident memory, threads, open
# descriptors and CPU time are sampled once a minute. Prints one line a minute
# and the receiver's summary. Not part of CI.
#   bench/app/soak.sh BUILD_DIR [MINUTES]
set -euo pipefail
build=${1:?build folder}
minutes=${2:-30}
source "$(dirname "$0")/encoder_home.sh"

seconds=$((minutes * 60 + 20))
"$build/tools/test_receiver/test_receiver" "$port" --key "$key" --seconds "$seconds" > "$home/receiver.txt" &
receiver=$!
XDG_CONFIG_HOME=$home "$build/tools/virtual_soundcard/tarvo_virtual_soundcard" -- "$build/app/tarvocom" \
  > "$home/encoder.txt" 2>/dev/null &
card=$!
sleep 10
encoder=$(pgrep -P "$card" -x tarvocom)
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$encoder/stat"; }
echo "minute rss_kib threads fds cpu_percent_of_one_core"
last=$(cpu)
for ((m = 1; m <= minutes; m++)); do
  sleep 60
  now=$(cpu)
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$encoder/status")
  threads=$(awk '/Threads/ {print $2}' "/proc/$encoder/status")
  fds=$(ls "/proc/$encoder/fd" | wc -l)
  echo "$m $rss $threads $fds $(awk -v d=$((now - last)) -v t="$ticks" 'BEGIN {printf "%.2f", 100 * d / t / 60}')"
  last=$now
done
kill -TERM "$card"
wait "$card" || true
wait "$receiver" || true
grep -c " complete\| rebuilt" "$home/receiver.txt" | sed 's/^/groups whole: /'
grep -c "unrecoverable\|inconsistent" "$home/receiver.txt" | sed 's/^/groups broken: /' || true
tail -1 "$home/receiver.txt"
