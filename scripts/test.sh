#!/usr/bin/env bash
# Checks the sources with clang-tidy and builds and runs every test: under
# ThreadSanitizer (tests labelled "threads"), under AddressSanitizer +
# UndefinedBehaviorSanitizer, and in the optimised build. Every build treats a
# compiler warning as an error.
#
# The work overlaps so that the processor is never idle while a stage waits:
# clang-tidy runs beside the ThreadSanitizer build; the AddressSanitizer and
# optimised builds compile together while the ThreadSanitizer tests run. The
# tests that run alone in their build (the real-time audio, end-to-end and
# browser ones) mostly wait on clocks and peers: they run one at a time as
# lines of their own, beside the other builds' tests and their own build's.
# In the AddressSanitizer build, the slowest of them, the end-to-end ones,
# are a line of their own, and the browser suites of the page alone (label
# "page") two more, run in that build only, where the sanitizer sees the
# server behind the page: another build would run the same page again. Each
# build's lines start as soon as that build is done. Each
# line starts its own sound servers under names of its own. clang-tidy's
# findings and every failure still fail the command.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Test sound servers of earlier runs that were killed keep their places in
# JACK's machine-wide registry of eight; their places are freed first.
scripts/reclaim-jack-servers.py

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
stop_tree() { # <pid>: the process and everything it started
  local child
  for child in $(pgrep -P "$1"); do stop_tree "$child"; done
  kill -TERM "$1" 2>/dev/null || true
}
stop_background() {
  local pid
  for pid in "${background[@]}"; do stop_tree "$pid"; done
}
trap stop_background EXIT

in_background() { # <name> <log> <command...>: runs the command with its output in <log>
  local name=$1 log=$2; shift 2
  own_shm "$@" >"$log" 2>&1 &
  background[$name]=$!
}

# The lines side by side start JACK servers: each line has a /dev/shm of its
# own, so the lines' servers never meet (and each JACK test has one of its
# own again, run through the same script).
own_shm() { # <command...>
  scripts/own-shm.sh "$@"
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

# The tests that run alone in their build (RUN_SERIAL): the JACK and
# end-to-end ones on real-time peers, and the browser suites. One that is not
# named here still runs alone, within its build's other tests.
serial='^(EndToEnd|JackSoundcardTest)\.|^web_(browser|e2e)'
end_to_end='^EndToEnd\.'
# The browser suites of the page are two lines of about equal length; these
# are the first line's.
page_first='^web_browser(|_other_site|_accessibility|_front_end_widgets|_key_buttons|_webkit_reverse_proxy)$'

tsan_tests() { # <ctest selection...>
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build/tsan -L threads "$@" --output-on-failure --no-tests=ignore
}

asan_tests() { # <ctest selection...>
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build/asan "$@" --output-on-failure --parallel "$jobs" --no-tests=ignore
}
# The lines run them in a shell of their own.
export -f build tsan_tests asan_tests
export jobs

# ctest lists a GoogleTest executable's tests when it first reads them, into
# a file of the build; two runs that start together would both write it. Once
# listed here, the runs side by side only read it.
list_tests() { # <dir>
  ctest --test-dir "$1" --show-only >/dev/null
}

# clang-tidy reads the clang build's compile commands; only the configuration
# is needed for that.
configure build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
in_background clang-tidy build/clang-tidy.log scripts/clang-tidy.sh build/clang "$jobs"

configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=thread -DTARVO_BENCH=OFF
build build/tsan threads_tests

configure build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=address -DTARVO_BENCH=OFF
configure build/release -DCMAKE_BUILD_TYPE=Release
in_background "The build in build/asan" build/asan.log build build/asan
in_background "The build in build/release" build/release.log build build/release
tsan_tests -E "$serial" --parallel "$jobs"
in_background "The serial tests in build/tsan" build/tsan-serial.log tsan_tests -R "$serial"

start_asan_lines() {
  list_tests build/asan
  in_background "The tests in build/asan" build/asan-tests.log asan_tests -E "$serial"
  in_background "The end-to-end tests in build/asan" build/asan-end-to-end.log asan_tests -R "$end_to_end"
  in_background "The serial tests in build/asan" build/asan-serial.log asan_tests -R "$serial" -E "$end_to_end" -LE page
  in_background "The page tests in build/asan" build/asan-page.log asan_tests -L page -R "$page_first"
  in_background "More page tests in build/asan" build/asan-page-more.log asan_tests -L page -E "$page_first"
}

start_release_lines() {
  list_tests build/release
  in_background "The serial tests in build/release" build/release-serial.log \
    ctest --test-dir build/release -R "$serial" -LE page --output-on-failure --no-tests=ignore
}

# Starts a build's test lines once that build has ended.
start_when_built() { # <build dir> <function starting its lines>
  local name="The build in $1"
  [[ -n ${background[$name]:-} ]] || return 0
  finish "$name" "$1.log" if-done
  [[ -n ${background[$name]:-} ]] || "$2"
}

# Each build's lines start as soon as that build is done, whichever ends
# first: the lines of the build that ends last are the end of the command.
until [[ -z ${background["The build in build/asan"]:-} && -z ${background["The build in build/release"]:-} ]]; do
  finish clang-tidy build/clang-tidy.log if-done
  start_when_built build/asan start_asan_lines
  start_when_built build/release start_release_lines
  sleep 2
done
finish clang-tidy build/clang-tidy.log
ctest --test-dir build/release -E "$serial" --output-on-failure --parallel "$jobs"
finish "The serial tests in build/tsan" build/tsan-serial.log
finish "The tests in build/asan" build/asan-tests.log
finish "The end-to-end tests in build/asan" build/asan-end-to-end.log
finish "The serial tests in build/asan" build/asan-serial.log
finish "The page tests in build/asan" build/asan-page.log
finish "More page tests in build/asan" build/asan-page-more.log
finish "The serial tests in build/release" build/release-serial.log
cat build/tsan-serial.log build/asan-tests.log build/asan-end-to-end.log build/asan-serial.log build/asan-page.log \
  build/asan-page-more.log build/release-serial.log
