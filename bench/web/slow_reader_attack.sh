#!/usr/bin/env bash
# Slow readers and unfinished heads against the encoder's web server, while a
# user loads the web application from another address.
#
# In the attack frame (attack_frame.sh: a network namespace, the encoder on
# the virtual sound card, its stream and memory watched), 5 page loads in
# headless Chromium without an attack come first; two attacks follow, each
# with 5 loads once it has run WARMUP seconds (past the 38 s a slow reader of
# the style sheet may take, so that cut readers have come back):
#   a) 2 addresses x 40 slow readers of /css/styles.css (2 KB receive window,
#      1 byte a second, reconnecting when cut or past the server's deadline);
#   b) 20 addresses x (2 slow readers, 8 heads that never end, 2 heads sent a
#      byte per 0.5 s, 2 silent WebSocket upgrades); B="slow=2 half=8" (say)
#      sets other counts per address.
# Prints each load's seconds to the built page and to moving live values
# (the spectrum), the encoder's resident memory before, at most during and
# after each attack, and the stream's gaps and the sound input lost per phase.
# The target: every load built within 2 s and live within 2 s after.
#
# Not part of ctest. Needs root (ip netns), python3, node and Chromium; the
# npm packages come with the build of the web files. Build first:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   ninja -C build/release tarvocom tarvo_virtual_soundcard test_receiver
#   bench/web/slow_reader_attack.sh [build folder, default build/release]
#   WARMUP=40 LOADS=5 SETTLE=15 may be set; KEEP=1 keeps the run's folder
#   (encoder log, receiver windows, memory samples).
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../../build/release}" && pwd)
addresses=20
# shellcheck source=bench/web/attack_frame.sh
source "$(dirname "$0")/attack_frame.sh"

sleep 12 # the stream and memory settle
page_loads none
attack a 2 slow=40
# shellcheck disable=SC2086 # counts per kind, one word each
attack b 20 ${B:-slow=2 half=8 drip=2 ws=2}
report
