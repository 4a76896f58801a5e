#!/usr/bin/env bash
# Kills the card's JACK server at moments spread over the encoder's start
# (half of them 0.2-0.9 s after its launch, while the sound server watch and
# PortAudio's client connect and the device list is read, the card back 1-3 s
# after the kill; the rest spread over 0-2.5 s, the card back at once), and
# reports how each start ended: the stream going on, or a restart with exit 75
# and the stream again. The test suite runs the same test with a few moments; this is
# the longer run, kept out of the test command.
#
#   scripts/kill-server-during-start.sh [BUILD_DIR] [STARTS]
#
# Defaults: build/asan, 80. Exit status 0 when every start ended in the
# stream, directly or after a restart, with no signal and the settings kept.
set -euo pipefail

build=$(realpath "${1:-build/asan}")
starts=${2:-80}
TARVO_SERVER_KILL_STARTS=$starts exec "$build/tests/app/app_end_to_end_test" \
    --gtest_filter='EndToEnd.ASoundServerKilledDuringTheStartEndsInARestartOrTheStream'
