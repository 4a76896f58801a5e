#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark (not part of CI), all on
# one virtual 192 kHz sound card (JACK_DEFAULT_SERVER names its server).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --parallel "$(nproc)"
build/release/tools/virtual_soundcard/tarvo_virtual_soundcard -- bash -c '
for b in build/release/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done' bench "$@"
