#!/usr/bin/env bash
# Installs every Debian package the encoder, its tests and its benchmarks need.
# Idempotent: prints nothing when everything is present.
set -euo pipefail

packages=(
  # toolchain; clang builds the tree too, and clang-tidy checks it
  g++ cmake ninja-build pkg-config clang clang-tidy
  # libraries the encoder links
  libfmt-dev libboost-dev libcrypto++-dev libsodium-dev portaudio19-dev libfftw3-dev
  # ALSA and JACK under PortAudio, whose messages the encoder keeps quiet
  libasound2-dev libjack-jackd2-dev
  # the notification-area icon on the session bus
  libsystemd-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the virtual 192 kHz sound card (a private JACK server and our own player)
  # and its test composite: real music decoded and filtered by sox
  jackd2 libjack-jackd2-dev sox libsox-fmt-all planetblupi-music-ogg
  # the private session bus of the notification-area tests
  dbus-daemon
  # systemd-analyze, which checks the installed unit
  systemd
  # the "Web interface" dialog of the icon's menu, and the virtual X server
  # (with a window finder) that its test shows it on
  yad xvfb xdotool
  # reference coders beside which the codec benchmarks are measured
  flac opus-tools
  # real peers of the web server tests, and Node for the browser scripts' tests
  curl python3-websockets nodejs
  # the reverse proxy the README shows, run in front of a test server over
  # https with a certificate the test makes
  nginx openssl
  # the libFuzzer targets (-DTARVO_FUZZ=ON)
  clang libclang-rt-14-dev libfuzzer-14-dev
  # the browser files are built with Node (npm packages from the lockfile);
  # the browser tests drive Debian's Chromium, and check a key derived in the
  # browser against the reference Argon2 command; the proxy's test meets
  # Debian's Firefox ESR too, and the suites of the interfaces' recovery
  # WebKitGTK (through its WebDriver, on the virtual X server above)
  chromium argon2 firefox-esr webkit2gtk-driver
  # a FUSE file system without rename flags, on which the settings saves are
  # tested as on network folders
  bindfs
)

# A Node.js from another source brings its own npm, which Debian's npm package
# would conflict with: ask for it only when no npm is there.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
