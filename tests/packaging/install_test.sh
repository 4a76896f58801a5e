#!/usr/bin/env bash
# Installs the build given as $1 twice: below a prefix staged in DESTDIR, where
# every file must land in its place and the unit must name the program under
# the prefix alone; then into a prefix of its own, whose unit systemd-analyze
# verifies (it checks that the program it starts exists). Exit 77: skipped.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /opt/tarvocom >/dev/null
for file in bin/tarvocom share/tarvocom/html/Orvane/white.html lib/systemd/user/tarvocom.service; do
  [[ -f $stage/opt/tarvocom/$file ]] || fail "$file is not installed below DESTDIR and the prefix"
done
[[ -x $stage/opt/tarvocom/bin/tarvocom ]] || fail "the program is not executable"
grep -qx 'ExecStart=/opt/tarvocom/bin/tarvocom' "$stage/opt/tarvocom/lib/systemd/user/tarvocom.service" ||
  fail "the unit does not start /opt/tarvocom/bin/tarvocom"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
unit=$prefix/lib/systemd/user/tarvocom.service
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (package systemd)"; exit 77; }
# A user manager's check needs a runtime folder of the account's own.
runtime=$work/runtime
mkdir -m 700 "$runtime"
if ! report=$(XDG_RUNTIME_DIR=$runtime systemd-analyze --user verify "$unit" 2>&1); then
  if [[ $report == *"Failed to initialize manager"* ]]; then
    echo "systemd-analyze cannot run here: $report"
    exit 77
  fi
  fail "systemd-analyze verify: $report"
fi
[[ -z $report ]] || fail "systemd-analyze verify reports: $report"
echo "installed and verified"
