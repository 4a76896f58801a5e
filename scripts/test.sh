#!/usr/bin/env bash
# Checks the sources with clang-tidy first (it fails fastest), then builds and
# runs every test: under ThreadSanitizer (tests labelled "threads"), under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the optimised build.
# Every build treats a compiler warning as an error. Tests spend most of their
# time waiting on clocks, sockets and the sound card, so the next build
# compiles while the tests of the one before run.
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

# Starts a build in the background; its output goes to <dir>.log. A failing
# test stage stops it on the way out.
background=
trap '[[ -z $background ]] || kill "$background" 2>/dev/null || true' EXIT
build_in_background() { # <dir>
  build "$1" >"$1.log" 2>&1 &
  background=$!
}

# Waits for the background build; shows its output when it failed.
finish_background_build() { # <dir>
  local status=0
  wait "$background" || status=$?
  background=
  if ((status != 0)); then
    cat "$1.log"
    echo "The build in $1 failed" >&2
    exit 1
  fi
}

# clang-tidy reads the clang build's compile commands; only the configuration
# is needed for that.
configure build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
scripts/clang-tidy.sh build/clang "$jobs"

configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=thread -DTARVO_BENCH=OFF
build build/tsan threads_tests

configure build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=address -DTARVO_BENCH=OFF
build_in_background build/asan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan -L threads --output-on-failure --parallel "$jobs" --no-tests=ignore
finish_background_build build/asan

configure build/release -DCMAKE_BUILD_TYPE=Release
build_in_background build/release
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build/asan --output-on-failure --parallel "$jobs"
finish_background_build build/release

ctest --test-dir build/release --output-on-failure --parallel "$jobs"
