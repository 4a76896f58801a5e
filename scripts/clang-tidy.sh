#!/usr/bin/env bash
# Runs clang-tidy (checks and findings-as-errors in .clang-tidy) in parallel
# over the sources of the program and the test tools that the build in
# <build dir> compiles. Tests and benchmarks are left to the sanitizer runs:
# their analysis time goes mostly into the test framework's headers. Exits
# non-zero when any source has a finding.
# Usage: scripts/clang-tidy.sh <build dir with compile_commands.json> [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
jobs=${2:-$(nproc)}
root=$(pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

status=0
run-clang-tidy -p "$build" -j "$jobs" -quiet "^${root}/(?!build/|tests/|bench/)" >"$log" 2>&1 || status=$?
# Only the findings: not the per-file counts of warnings in system headers.
grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter=|^Running clang-tidy|^clang-tidy-14 .* -quiet ' "$log" || true
exit "$status"
