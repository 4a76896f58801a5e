#!/usr/bin/env bash
# An encoder aborted inside libjack while it streams from a synchronous JACK
# server (the card's player playing on it), and the next encoder started at
# once on the same server, as its service unit does after exit code 75. Each
# try waits for the new encoder's stream to open; one whose open has not
# returned within HANG_SECONDS is caught in the act: the backtraces of its
# threads and of the server's, the server's ports and connections, and the
# server's verbose log from then on go to WORK_DIR/hang-N.txt.
#
#   scripts/abort-and-reopen.sh [BUILD_DIR] [TRIES] [WORK_DIR] [HANG_SECONDS] [RESTART_SECONDS]
#
# Defaults: build/release, 15 tries, a new temporary folder, 5 s, 0 s (the
# service unit's RestartSec). The report
# (WORK_DIR/report.txt) gives each try's end: the aborted encoder's exit code,
# how long the next open took, or "hung". Exit status 0 when no open hung.
set -euo pipefail

build=$(realpath "${1:-build/release}")
tries=${2:-15}
work=${3:-$(mktemp -d /tmp/tarvo-abort.XXXXXX)}
hang_seconds=${4:-5}
restart_seconds=${5:-0}
mkdir -p "$work/bin" "$work/home/tarvocom"
cp "$build/app/tarvocom" "$build/tools/virtual_soundcard/tarvo_virtual_soundcard" \
    "$build/tests/app/libtarvo_library_abort_shim.so" "$work/bin/"
cd "$work"

# A name of this run's own: other runs on the machine keep theirs.
server="tarvo-abort-$$"
export JACK_DEFAULT_SERVER=$server
device="composite_player (JACK Audio Connection Kit)"
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Input sound card]\r\nDevice ID=%s\r\n[Orvane Tarvocom Encoder]\r\nNumber of active outputs=1\r\nOrvane Tarvocom Enabled 0=1\r\nOrvane Tarvocom IP 0=127.0.0.1\r\nOrvane Tarvocom Port 0=%s\r\n' \
    "$device" "$port" > home/tarvocom/tarvocom.ini

# The server's verbose log, each line with the time it came.
jackd -v --no-realtime -S -n "$server" -d dummy -r 192000 -p 2048 2>&1 |
    perl -MTime::HiRes=time -MPOSIX=strftime -ne '$|=1; my $t=time; printf "%s.%03d %s", strftime("%H:%M:%S", localtime $t), ($t-int $t)*1000, $_' > jackd.txt &
jack_wait -s "$server" -w -t 30 > /dev/null
jackd=$(pgrep -u "$(id -u)" -f -- "-n $server -d dummy")
# The card's player joins the server and plays until it is stopped, taking
# no commands: its input is a pipe nobody writes.
mkfifo card.in
exec 3<> card.in
bin/tarvo_virtual_soundcard --join "$server" <&3 > card.txt 2>&1 &
card=$!

# The card holds its end of the pipe itself: it is stopped by its signal.
cleanup() {
    kill -KILL "${encoder:-}" 2>/dev/null || true
    kill -TERM "$card" 2>/dev/null || true
    wait "$card" 2>/dev/null || true
    exec 3>&-
    kill -TERM "$jackd" 2>/dev/null || true
    while kill -0 "$jackd" 2>/dev/null; do sleep 0.1; done
}
trap cleanup EXIT

run=0
start_encoder() {
    run=$((run + 1))
    env LD_PRELOAD="$work/bin/libtarvo_library_abort_shim.so" TARVO_ABORT_ARMED="$work/armed" \
        XDG_CONFIG_HOME="$work/home" TARVOCOM_ANY_FREE_WEB_PORT=1 DBUS_SESSION_BUS_ADDRESS= \
        bin/tarvocom > "encoder-$run.txt" 2>&1 &
    encoder=$!
    started=$SECONDS
}

# Waits for the current encoder's stream to open: "opened" with the seconds
# it took from the start, "hung" once its open has been out HANG_SECONDS,
# "ended" when the encoder ended first.
await_open() {
    local asked=""
    while kill -0 "$encoder" 2>/dev/null; do
        if grep -q "Successfully opened sound card" "encoder-$run.txt"; then
            echo "opened $((SECONDS - started))"
            return
        fi
        if [ -z "$asked" ] && grep -q "Opening input device" "encoder-$run.txt"; then asked=$SECONDS; fi
        if [ -n "$asked" ] && [ $((SECONDS - asked)) -ge "$hang_seconds" ]; then
            echo hung
            return
        fi
        sleep 0.1
    done
    echo ended
}

# What holds the open: every thread of the encoder and of the server, the
# graph as jack_lsp sees it, and the server's log since the try began.
record_hang() {
    local file=$1 log_from=$2
    {
        echo "== encoder $encoder threads"
        gdb -p "$encoder" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)'
        echo "== jackd $jackd threads"
        gdb -p "$jackd" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)'
        echo "== jack_lsp -c"
        timeout 10 jack_lsp -c 2>&1 || echo "jack_lsp did not answer"
        echo "== jackd log since the abort"
        tail -c +"$log_from" jackd.txt
        echo "== encoder log"
        cat "encoder-$run.txt"
    } > "$file"
}

: > report.txt
start_encoder
hangs=0
for try in $(seq "$tries"); do
    state=$(await_open)
    case $state in
    opened*) ;;
    *) echo "try $try: the streaming encoder's stream did not open ($state)" >> report.txt; exit 1 ;;
    esac
    sleep 2
    log_from=$(($(stat -c %s jackd.txt) + 1))
    touch armed
    # The abort comes with the next look at the graph, which a change of
    # connections asks for.
    while kill -0 "$encoder" 2>/dev/null; do
        jack_connect composite_player:mpx system:playback_1 > /dev/null 2>&1 || true
        jack_disconnect composite_player:mpx system:playback_1 > /dev/null 2>&1 || true
        sleep 0.2
    done
    code=0
    wait "$encoder" || code=$?
    sleep "$restart_seconds"
    start_encoder
    state=$(await_open)
    echo "try $try: aborted encoder exit $code; next open: $state" >> report.txt
    if [ "$state" = hung ]; then
        hangs=$((hangs + 1))
        record_hang "hang-$try.txt" "$log_from"
        # The encoder gives the open up and ends 75: the next one streams.
        code=0
        wait "$encoder" || code=$?
        echo "try $try: the hung encoder exit $code" >> report.txt
        start_encoder
    fi
done
echo "$hangs of $tries opens hung" >> report.txt
cat report.txt
[ "$hangs" = 0 ]
