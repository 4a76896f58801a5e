#!/usr/bin/env bash
# A few addresses that each try to take a whole bound of the encoder's web
# server (descriptors, queued bytes, the server mutex, frame slots), while a
# user loads the web application from another address.
#
# In the attack frame (attack_frame.sh: a network namespace, the encoder on
# the virtual sound card, its stream and memory watched), 5 page loads in
# headless Chromium without an attack come first; then each attack named on
# the command line (all by default), each with 5 loads once it has run
# WARMUP seconds:
#   a) 2 addresses x 2,100 readers of the largest built-in file (the font, a
#      page that needs no proof of origin): more than the descriptor budget;
#   b) 9 addresses x 4 update requests repeating the spectrum's group 1,400
#      times (an about 2 MB reply each): more than the queued bytes allow;
#   c) 9 addresses x 150 readers of /objects.js, asked for with the proof of
#      origin the web application's own request carries (without it the
#      reply is a short refusal); each such request also makes a session;
#   d) 3 addresses x 13 WebSockets that ask once, then only answer pings:
#      every frame slot held, as by hidden tabs (the loads must get their
#      values over a WebSocket: their lines count the frames that came on one
#      and the update requests sent over HTTP);
#   e) 1 address x 7 connections of those update requests, each reply read at
#      full speed: the server mutex asked for without a pause.
# Every attacker reads nothing (but in e) and opens again once cut. NOFILE=1024
# runs the encoder with that descriptor limit (its budget shrinks with it).
# Prints each load's seconds to the built page and to moving live values
# (the spectrum) with the machine's load average, the encoder's resident
# memory before, at most during and after each attack, and the stream's gaps
# and the sound input lost per phase.
# The target: every load built within 2 s and live within 2 s after; no gap.
#
# Not part of ctest. Needs root (ip netns), python3, node and Chromium; the
# npm packages come with the build of the web files. Build first:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BENCH=OFF
#   ninja -C build/release tarvocom tarvo_virtual_soundcard test_receiver
#   bench/web/bound_share_attack.sh [build folder, default build/release] [a b c d e]
#   NOFILE=1024 bench/web/bound_share_attack.sh build/release a
#   WARMUP=40 LOADS=5 SETTLE=15 and LOAD_TIMEOUT=180 (seconds) may be set;
#   KEEP=1 keeps the run's folder.
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../../build/release}" && pwd)
shift || true
addresses=9
nofile=${NOFILE:-}
# shellcheck source=bench/web/attack_frame.sh
source "$(dirname "$0")/attack_frame.sh"

# The largest file of the web application inside the executable (the font).
font=/$(while IFS=$'\t' read -r name file; do echo "$(stat -c %s "$file") $name"; done \
  <"$(awk -F= '/^TARVO_WEB_ASSETS_OUT:/ { print $2 }' "$build/CMakeCache.txt")/webapp.list" | sort -n | tail -n 1 | cut -d' ' -f2)

run() {
  case $1 in
    a) attack a 2 "hold=2100:$font" ;;
    b) attack b 9 update=4 ;;
    c) attack c 9 proven=150:/objects.js ;;
    d) attack d 3 pong=13 ;;
    e) attack e 1 fetch=7 ;;
    *) echo "no attack $1" >&2; exit 2 ;;
  esac
}

sleep 12 # the stream and memory settle
page_loads none
# shellcheck disable=SC2048,SC2086 # one word per attack
for name in ${*:-a b c d e}; do run "$name"; done
report
