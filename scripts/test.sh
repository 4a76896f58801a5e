#!/usr/bin/env bash
# Builds and runs every test: under ThreadSanitizer (tests labelled "threads"),
# under AddressSanitizer + UndefinedBehaviorSanitizer, then the optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)

configure_and_build() { # <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
}

configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=thread -DTARVO_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan -L threads --output-on-failure --parallel "$jobs" --no-tests=ignore

configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=address -DTARVO_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build/asan --output-on-failure --parallel "$jobs"

configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release --output-on-failure --parallel "$jobs"
