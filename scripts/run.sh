#!/usr/bin/env bash
# Builds the encoder (optimised) and starts it on the virtual 192 kHz sound card:
# a private JACK server whose player loops the test composite (stereo music
# with RDS) on the input device "composite_player". The card stops when the
# encoder exits; Ctrl-C reaches the encoder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --parallel "$(nproc)" --target tarvocom tarvo_virtual_soundcard
exec build/release/tools/virtual_soundcard/tarvo_virtual_soundcard -- build/release/app/tarvocom "$@"
