#!/usr/bin/env bash
# Kills the card's JACK server at moments of the encoder's start (before,
# during and after PortAudio's initialisation), TRIES times each, and reports
# how each try ended: a restart with exit 75 or the stream going on. The test
# suite runs the same test with a few tries per moment; this is the longer
# run, kept out of the test command.
#
#   scripts/kill-server-during-start.sh [BUILD_DIR] [TRIES]
#
# Defaults: build/asan, 20. Exit status 0 when every try ended in the stream,
# directly or after a restart, with no signal and the settings kept.
set -euo pipefail

build=$(realpath "${1:-build/asan}")
tries=${2:-20}
TARVO_SERVER_KILL_TRIES=$tries exec "$build/tests/app/app_end_to_end_test" \
    --gtest_filter='EndToEnd.ASoundServerKilledDuringTheStartEndsInARestartOrTheStream'
