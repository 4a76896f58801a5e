#!/usr/bin/env bash
# Checks the sources with clang-tidy first (it fails fastest), then builds and
# runs every test: under ThreadSanitizer (tests labelled "threads"), under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the optimised build.
# Every build treats a compiler warning as an error.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)

configure() { # <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev -DTARVO_WERROR=ON "$@" >/dev/null
}

configure_and_build() { # <dir> <cmake args...>
  configure "$@"
  cmake --build "$1" --parallel "$jobs"
}

# clang-tidy reads the clang build's compile commands; only the configuration
# is needed for that.
configure build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
scripts/clang-tidy.sh build/clang "$jobs"

configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=thread -DTARVO_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan -L threads --output-on-failure --parallel "$jobs" --no-tests=ignore

configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=address -DTARVO_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build/asan --output-on-failure --parallel "$jobs"

configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release --output-on-failure --parallel "$jobs"
