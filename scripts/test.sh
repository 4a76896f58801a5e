#!/usr/bin/env bash
# Checks the sources with clang-tidy and builds and runs every test: under
# ThreadSanitizer (tests labelled "threads"), under AddressSanitizer +
# UndefinedBehaviorSanitizer, and in the optimised build. Every build treats a
# compiler warning as an error.
#
# The work overlaps so that the processor is never idle while a stage waits:
# clang-tidy runs beside the ThreadSanitizer build; each later build compiles
# while the tests before it run; and the tests that run alone in their build
# (the real-time audio, end-to-end and browser ones) mostly wait on clocks and
# peers, so the later builds and their tests run beside them. clang-tidy's
# findings and every failure still fail the command.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)

configure() { # <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev -DTARVO_WERROR=ON "$@" >/dev/null
}

build() { # <dir> [targets...]
  local dir=$1; shift
  ninja -C "$dir" -j "$jobs" "$@"
}

# Background steps: their process ids. When the command ends early, each is
# stopped with the processes it started (ninja, ctest).
declare -A background=()
stop_background() {
  local pid
  for pid in "${background[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
}
trap stop_background EXIT

in_background() { # <name> <log> <command...>: runs the command with its output in <log>
  local name=$1 log=$2; shift 2
  "$@" >"$log" 2>&1 &
  background[$name]=$!
}

# Waits for a background step, and fails the command with the step's output
# when the step failed. With "if-done" it only reaps a step that has ended.
finish() { # <name> <log> [if-done]
  local name=$1 log=$2 status=0
  [[ -n ${background[$name]:-} ]] || return 0
  if [[ ${3:-} == if-done ]] && kill -0 "${background[$name]}" 2>/dev/null; then
    return 0
  fi
  wait "${background[$name]}" || status=$?
  unset "background[$name]"
  if ((status != 0)); then
    cat "$log"
    echo "$name failed" >&2
    exit 1
  fi
}

# The tests of the ThreadSanitizer set that run alone in their build: the
# JACK and end-to-end ones, on real-time peers.
tsan_serial='^(EndToEnd|JackSoundcardTest)\.'

tsan_tests() { # <ctest selection...>
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build/tsan -L threads "$@" --output-on-failure --no-tests=ignore
}

asan_tests() {
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build/asan --output-on-failure --parallel "$jobs"
}

# clang-tidy reads the clang build's compile commands; only the configuration
# is needed for that.
configure build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
in_background clang-tidy build/clang-tidy.log scripts/clang-tidy.sh build/clang "$jobs"

configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=thread -DTARVO_BENCH=OFF
build build/tsan threads_tests

configure build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=address -DTARVO_BENCH=OFF
in_background "The build in build/asan" build/asan.log build build/asan
tsan_tests -E "$tsan_serial" --parallel "$jobs"
in_background "The serial tests in build/tsan" build/tsan-serial.log tsan_tests -R "$tsan_serial"
finish clang-tidy build/clang-tidy.log if-done
finish "The build in build/asan" build/asan.log

configure build/release -DCMAKE_BUILD_TYPE=Release
in_background "The tests in build/asan" build/asan-tests.log asan_tests
build build/release
finish clang-tidy build/clang-tidy.log
ctest --test-dir build/release --output-on-failure --parallel "$jobs"
finish "The serial tests in build/tsan" build/tsan-serial.log
finish "The tests in build/asan" build/asan-tests.log
cat build/tsan-serial.log build/asan-tests.log
