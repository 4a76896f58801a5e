# shellcheck shell=bash disable=SC2154 # build and addresses come from the sourcing script
# The frame the attack measurements of the encoder's web server share; sourced
# by slow_reader_attack.sh and bound_share_attack.sh after they set
#   build      the build folder
#   addresses  how many attacker addresses 10.9.1.x the namespace gets
# and optionally nofile (a descriptor limit for the encoder, soft and hard).
#
# In a private network namespace (its lo at an Ethernet-sized MTU of 1500, a
# veth interface with the server's LAN address 10.9.0.1, which the browser
# also comes from, and the attackers' addresses 10.9.1.x) the optimised
# encoder runs on the virtual sound card and streams to a test receiver,
# which counts the packets in 10 s windows (the moment between two windows
# goes unwatched). The encoder's resident memory is sampled once a second.
# Each sample and window is filed under the phase of the run it fell in.
# WARMUP, LOADS and SETTLE may be set; KEEP=1 keeps the run's folder (encoder
# log, receiver windows, memory samples, attacker reports).

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
warmup=${WARMUP:-40}
loads=${LOADS:-5}
settle=${SETTLE:-15}
server=10.9.0.1
port=8080
stream_port=8854
ns=tarvo_attack_$$
node_modules=$(awk -F= '/^TARVO_WEB_NODE_MODULES:/ { print $2 }' "$build/CMakeCache.txt")
labels=()

scratch=$(mktemp -d)
pids=()
cleanup() {
  rm -f "$scratch/phase"
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ip netns delete "$ns" 2>/dev/null || true
  if [[ -n ${KEEP:-} ]]; then echo "kept: $scratch" >&2; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
inside() { ip netns exec "$ns" "$@"; }
# The phase of the run: what the receiver windows and memory samples are filed under.
enter() { echo "$1" >"$scratch/phase"; echo "$(date +%T.%3N) $1" >>"$scratch/phases"; }

ip netns add "$ns"
inside ip link set lo mtu 1500 up
inside ip link add lan type veth peer name lan_peer
inside ip link set lan mtu 1500 up
inside ip link set lan_peer mtu 1500 up
inside ip addr add "$server/16" dev lan
for n in $(seq 1 "$addresses"); do inside ip addr add "10.9.1.$n/16" dev lan; done

# The encoder with the demo's settings and the web server on a fixed port
# (the namespace is private), in a configuration folder of this run.
config="$scratch/config/tarvocom"
mkdir -p "$config"
chmod -R 700 "$scratch/config"
printf '%s\r\n' '[Input sound card]' 'Device ID=composite_player (JACK Audio Connection Kit)' \
  '[Orvane Tarvocom Encoder]' 'Orvane Tarvocom  version=4' 'Number of active outputs=1' \
  'Orvane Tarvocom Enabled 0=1' 'Orvane Tarvocom IP 0=127.0.0.1' "Orvane Tarvocom Port 0=$stream_port" \
  '[Web interface]' "Port=$port" >"$config/tarvocom.ini"

limit=()
[[ -n ${nofile:-} ]] && limit=(prlimit "--nofile=$nofile")
(cd "$here" && exec env -u DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME="$scratch/config" "${limit[@]}" \
  ip netns exec "$ns" "$build/tools/virtual_soundcard/tarvo_virtual_soundcard" -- "$build/app/tarvocom" \
  >"$scratch/encoder.log" 2>&1) &
pids+=($!)
for _ in $(seq 1 120); do
  inside curl -s -o /dev/null "http://$server:$port/" && break
  sleep 1
done
encoder=$(ip netns pids "$ns" | while read -r pid; do
  [[ $(cat "/proc/$pid/comm" 2>/dev/null) == tarvocom ]] && echo "$pid"; done | head -n 1)
[[ -n $encoder ]] || { cat "$scratch/encoder.log"; echo "the encoder did not start" >&2; exit 1; }

# The receiver in 10 s windows, each window's report kept under the phase it began in.
enter before
(
  n=0
  while phase=$(cat "$scratch/phase" 2>/dev/null); do
    n=$((n + 1))
    inside "$build/tools/test_receiver/test_receiver" "$stream_port" --seconds 10 >"$scratch/window.$phase.$n" 2>/dev/null || true
  done
) &
pids+=($!)

# Resident memory of the encoder, a line a second: phase and kB.
(
  while phase=$(cat "$scratch/phase" 2>/dev/null); do
    echo "$phase $(awk '/^VmRSS:/ { print $2 }' "/proc/$encoder/status")"
    sleep 1
  done
) >"$scratch/rss" &
pids+=($!)

# The last sample of a quiet phase, the most of an attack's.
rss_of() { awk -v phase="$1" '$1 == phase { last = $2; if ($2 > most) most = $2 } END { print (phase ~ /-|before/ ? last : most) " kB" }' "$scratch/rss"; }

# LOADS page loads in headless Chromium from the server's own address, under
# a label, each line with the machine's load average once it is done.
page_loads() {
  ip netns exec "$ns" node "$here/bench/web/slow_reader_loads.mjs" "$node_modules" "http://$server:$port" "$loads" "$1" \
    | while read -r line; do echo "$line; load $(cut -d' ' -f1-3 /proc/loadavg)"; done | tee -a "$scratch/loads"
}

# One attack: its label, its number of addresses and the attacker's
# kind=count words (slow_reader_attack.py). The page loads begin once it has
# run WARMUP seconds; the phase "<label>-after" lasts SETTLE seconds.
attack() {
  local label=$1 sources=$2
  shift 2
  labels+=("$label")
  enter "$label"
  ip netns exec "$ns" python3 "$here/bench/web/slow_reader_attack.py" "$server" "$port" 10.9.1.1 "$sources" "$@" \
    >"$scratch/attacker.$label" 2>&1 &
  local attacker=$!
  pids+=("$attacker")
  sleep "$warmup"
  page_loads "$label"
  kill -TERM "$attacker"
  wait "$attacker" || true
  enter "$label-after"
  sleep "$settle"
}

# Stream gaps of a phase from its windows: groups whose first counters step
# further than the usual step, and groups that could not be rebuilt.
gaps_of() {
  awk '
    function hex(h,   v, i) { v = 0; for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1; return v }
    FNR == 1 { first = 1; cut = 0 }
    /^group / { c = hex($2); if (have) { step = c - prev; steps[step]++; all[++n] = step } prev = c; have = 1
                # A group cut by the window: known only once the next one comes.
                if (cut) bad++
                cut = ($NF == "unrecoverable" || $NF == "inconsistent") && !first; first = 0 }
    /^datagrams=/ { have = 0; cut = 0; windows++; split($3, d, "="); data += d[2]; split($4, r, "="); rebuilt += r[2] }
    END { for (s in steps) if (usual == "" || steps[s] > steps[usual]) usual = s + 0
          for (i = 1; i <= n; i++) if (all[i] > usual) gaps++
          printf "%d windows, %d data packets (%.1f/s), %d rebuilt, %d lost groups, %d counter gaps\n",
                 windows, data, windows ? data / (windows * 10) : 0, rebuilt, bad + 0, gaps + 0 }' /dev/null "$scratch"/window."$1".* 2>/dev/null
}

# Ends the run and prints, per attack, what the attacker made, the encoder's
# memory before, at most during and after it, and per phase the stream's
# gaps (a window's first and last group are cut by the window and not
# counted) and the encoder's warnings of sound input lost (they also come
# from a loaded machine alone).
report() {
  enter end
  sleep 11 # the last window ends
  echo
  echo "load at the end: $(cat /proc/loadavg) on $(nproc) cores"
  cat "$scratch/loads"
  local previous=before phases=(before)
  for label in "${labels[@]}"; do
    echo "attack $label: $(cat "$scratch/attacker.$label")"
    echo "  encoder RSS before $(rss_of "$previous"), most during $(rss_of "$label"), after $(rss_of "$label-after")"
    previous=$label-after
    phases+=("$label" "$label-after")
  done
  for phase in "${phases[@]}"; do echo "stream $phase: $(gaps_of "$phase")"; done
  # Sound input the encoder lost, per phase: its warnings by their time of day.
  awk 'NR == FNR { start[++n] = $1; name[n] = $2; next }
    / warning: Soundcard input overflow/ { for (i = n; i > 0 && $2 < start[i]; i--); if (i) lost[name[i]]++ }
    END { for (i = 1; i <= n; i++) printf "sound input overflow warnings %s: %d\n", name[i], lost[name[i]] }' \
    "$scratch/phases" "$scratch/encoder.log"
}
