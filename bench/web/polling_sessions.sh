#!/usr/bin/env bash
# Thirteen sessions polling full pages of the running encoder while the test
# receiver checks the stream (bench/web/polling_sessions.mjs). Not part of ctest.
#   bench/web/polling_sessions.sh [build folder]    (POLL_SECONDS=60 SESSIONS=13)
set -euo pipefail
build=${1:-build/dev}
here=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$here/$build" --target tarvocom tarvo_virtual_soundcard test_receiver >/dev/null
TARVOCOM=$here/$build/app/tarvocom \
TARVO_VIRTUAL_SOUNDCARD=$here/$build/tools/virtual_soundcard/tarvo_virtual_soundcard \
TEST_RECEIVER=$here/$build/tools/test_receiver/test_receiver \
  exec node --experimental-websocket --no-warnings "$here/bench/web/polling_sessions.mjs"
