#!/usr/bin/env python3
"""Early stops in the field: the encoder under a restart loop, as a service
unit runs it (started again after every end but exit 0, 73 and 74, also after
a signal, 0.1 s later), on the virtual sound card, beside `stress-ng --cpu N`.
A receiver timestamps every packet; the driver measures the longest silence
while the card's ports are on the server.

Two sets of episodes run side by side, each on a JACK server of its own:

kills   The card's own server (its player "composite_player" is the card the
        settings name) is SIGKILLed within the encoder's first second, then
        started again under the same name after an absence of 0-3 s. The
        silence counts from the card's return until a second of packets has
        come; then the encoder is stopped (SIGTERM) and launched afresh for
        the next kill.
aborts  The settings name a card client that is away, so the server's
        default input device stands in and streams. An abort inside the
        sound library is armed (the library abort shim, preloaded) and the
        card's client joins the server: the abort ends the encoder with 75
        and the restart takes the card. The silence counts from the card's
        arrival until a second of packets has come; the card's client is
        then killed, the stand-in streams again and the next abort follows.

    tools/field/early_stops.py [--build DIR] [--kills N] [--aborts N]
                               [--stress N] [--work DIR] [--seed N] [--minutes M]

Defaults: build/release, 160 kills, 20 aborts, 8 stressors, a new folder
under /tmp, no time limit (--minutes: no episode starts after M minutes).
Each line also gives the whole silence, from the kill or the arming, for
what the card's absence and the abort cost besides. The report (WORK/report.txt, also printed) has a line per
episode, the distribution of the silences and the encoders' exits. Exit
status 0 when no silence with the card's ports present was over 30 s and no
encoder ended by a signal.
"""

import argparse
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

LIMIT_SECONDS = 30.0
FLOW_GUARD_SECONDS = 180.0
NO_RESTART = (0, 73, 74)
RESTART_PAUSE = 0.1
# A second of packets at the block rate (192000 / 2040 a second).
PACKETS_A_SECOND = 94
DEVICE_SUFFIX = " (JACK Audio Connection Kit)"


class Receiver:
    """A UDP socket on loopback that timestamps every packet."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.1)
        self.port = self.sock.getsockname()[1]
        self.times = []
        self.lock = threading.Lock()
        self.done = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.done:
            try:
                self.sock.recv(65536)
            except socket.timeout:
                continue
            now = time.monotonic()
            with self.lock:
                self.times.append(now)

    def close(self):
        self.done = True
        self.thread.join()
        self.sock.close()

    def flowed_since(self, since):
        """Whether a second of packets came after since without a pause of a second."""
        with self.lock:
            times = [t for t in self.times[-400:] if t > since]
        run = 0
        for before, after in zip([since] + times, times):
            run = run + 1 if after - before < 1.0 else 1
            if run >= PACKETS_A_SECOND:
                return True
        return False

    def wait_flow(self, since, alive):
        """Waits for a second of packets after since; the time it was seen or None."""
        deadline = since + FLOW_GUARD_SECONDS
        while time.monotonic() < deadline and alive():
            if self.flowed_since(since):
                return time.monotonic()
            time.sleep(0.05)
        return None

    def longest_gap(self, start, end):
        """The longest time without a packet in [start, end]."""
        with self.lock:
            inside = [t for t in self.times if start < t < end]
        edges = [start] + inside + [end]
        return max(after - before for before, after in zip(edges, edges[1:]))


class Card:
    """The virtual sound card: its own server, or a client joining one."""

    def __init__(self, binary, log, server=None, join=None, client=None):
        command = [binary]
        command += ["--server", server] if server else ["--join", join, "--client", client]
        self.server = server
        with open(log, "ab") as err:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)
        self.ready_at = None
        line = b""
        deadline = time.monotonic() + 60
        while b"\n" not in line and time.monotonic() < deadline:
            readable, _, _ = select.select([self.process.stdout], [], [], 0.5)
            if readable:
                chunk = os.read(self.process.stdout.fileno(), 256)
                if not chunk:
                    break
                line += chunk
        if line.startswith(b"ready "):
            self.ready_at = time.monotonic()

    def server_pids(self):
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if args and args[0].endswith(b"jackd") and b"-n" in args:
                at = args.index(b"-n")
                if at + 1 < len(args) and args[at + 1] == self.server.encode():
                    pids.append(int(entry))
        return pids

    def kill_server(self):
        for pid in self.server_pids():
            os.kill(pid, signal.SIGKILL)

    def kill(self):
        self.process.kill()
        self.process.wait()

    def wait_end(self, seconds):
        try:
            self.process.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.terminate()
            if not self.wait_end(30):
                self.kill()


class Supervisor:
    """The encoder under a restart loop, as a service unit runs it."""

    def __init__(self, binary, home, server, log, preload=None, armed=None):
        self.command = [binary]
        self.env = dict(os.environ, XDG_CONFIG_HOME=home, JACK_DEFAULT_SERVER=server,
                        TARVOCOM_ANY_FREE_WEB_PORT="1")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if preload:
            self.env["LD_PRELOAD"] = preload
            self.env["TARVO_ABORT_ARMED"] = armed
        self.log = log
        self.exits = []  # (monotonic time, return code: negative for a signal)
        self.launched_at = None
        self.process = None
        self.stopping = False
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        while self.launched_at is None:
            time.sleep(0.001)

    def _run(self):
        while True:
            with self.lock:
                if self.stopping:
                    return
                with open(self.log, "ab") as out:
                    self.process = subprocess.Popen(self.command, env=self.env, stdout=out, stderr=subprocess.STDOUT)
                self.launched_at = time.monotonic()
            code = self.process.wait()
            self.exits.append((time.monotonic(), code))
            if code in NO_RESTART or self.stopping:
                return
            time.sleep(RESTART_PAUSE)

    def running(self):
        return self.thread.is_alive()

    def stop(self):
        with self.lock:
            self.stopping = True
            if self.process and self.process.poll() is None:
                self.process.send_signal(signal.SIGTERM)
        self.thread.join(120)
        if self.thread.is_alive():
            self.process.kill()
            self.thread.join()


def settings_text(device, port):
    return ("[Input sound card]\r\nDevice ID=" + device + DEVICE_SUFFIX + "\r\n"
            "[Orvane Tarvocom Encoder]\r\nNumber of active outputs=1\r\n"
            "Orvane Tarvocom Enabled 0=1\r\nOrvane Tarvocom IP 0=127.0.0.1\r\n"
            "Orvane Tarvocom Port 0=" + str(port) + "\r\n")


def make_home(work, name, device, port):
    home = os.path.join(work, name)
    os.makedirs(os.path.join(home, "tarvocom"), exist_ok=True)
    with open(os.path.join(home, "tarvocom", "tarvocom.ini"), "w", newline="") as f:
        f.write(settings_text(device, port))
    return home


class Episodes:
    """The episodes of one set, as lines of the report."""

    def __init__(self, kind):
        self.kind = kind
        self.lines = []
        self.silences = []
        self.exits = []
        self.failures = 0

    def add(self, silence, text):
        self.silences.append(silence)
        line = f"{self.kind} {len(self.silences):3d}: silence with the card present {silence:6.2f} s; {text}"
        self.lines.append(line)
        print(line, flush=True)


def exit_text(exits):
    return ",".join(str(code) for _, code in exits) or "none"


def run_kills(args, bins, work, rng, episodes):
    server = f"tarvo-vcard-field-kill-{os.getpid()}"
    receiver = Receiver()
    home = make_home(work, "kill-home", "composite_player", receiver.port)
    card = Card(bins["card"], os.path.join(work, "kill-card.txt"), server=server)
    try:
        for _ in range(args.kills):
            if time.monotonic() > args.until:
                break
            if card.ready_at is None:
                episodes.failures += 1
                episodes.add(FLOW_GUARD_SECONDS, "the card did not start")
                card = Card(bins["card"], os.path.join(work, "kill-card.txt"), server=server)
                continue
            at = rng.uniform(0.0, 1.0)
            absence = rng.uniform(0.0, 3.0)
            encoder = Supervisor(bins["tarvocom"], home, server, os.path.join(work, "kill-encoder.txt"))
            time.sleep(max(0.0, encoder.launched_at + at - time.monotonic()))
            card.kill_server()
            killed = time.monotonic()
            if not card.wait_end(10):
                card.kill()
            time.sleep(max(0.0, killed + absence - time.monotonic()))
            card = Card(bins["card"], os.path.join(work, "kill-card.txt"), server=server)
            back = card.ready_at or time.monotonic()
            flowing = receiver.wait_flow(back, encoder.running)
            end = flowing or time.monotonic()
            silence = receiver.longest_gap(back, end)
            whole = receiver.longest_gap(killed, end)
            encoder.stop()
            episodes.exits += encoder.exits
            if flowing is None:
                episodes.failures += 1
            episodes.add(silence, f"{whole:6.2f} s from the kill; killed {at * 1000:4.0f} ms after the launch, back "
                                  f"{absence * 1000:4.0f} ms later, its ports there {back - killed:5.2f} s after the "
                                  f"kill; exits {exit_text(encoder.exits)}"
                                  + ("" if flowing else "; NO FLOW within the guard"))
    finally:
        card.stop()
        receiver.close()


def run_aborts(args, bins, work, episodes):
    server = f"tarvo-vcard-field-abort-{os.getpid()}"
    client = "field_card"
    receiver = Receiver()
    home = make_home(work, "abort-home", client, receiver.port)
    armed = os.path.join(work, "abort-armed")
    host = Card(bins["card"], os.path.join(work, "abort-server.txt"), server=server)
    encoder = Supervisor(bins["tarvocom"], home, server, os.path.join(work, "abort-encoder.txt"),
                         preload=bins["shim"], armed=armed)
    card = None
    try:
        for _ in range(args.aborts):
            if time.monotonic() > args.until:
                break
            seen = len(encoder.exits)
            # The stand-in streams.
            if receiver.wait_flow(time.monotonic(), encoder.running) is None:
                episodes.failures += 1
                episodes.add(0.0, "the stand-in never streamed")
                break
            open(armed, "w").close()
            armed_at = time.monotonic()
            card = Card(bins["card"], os.path.join(work, "abort-card.txt"), join=server, client=client)
            present = card.ready_at or time.monotonic()
            flowing = None
            deadline = time.monotonic() + FLOW_GUARD_SECONDS
            # Packets from the restarted encoder, once the abort has ended the one before.
            while flowing is None and time.monotonic() < deadline and encoder.running():
                if len(encoder.exits) > seen:
                    flowing = receiver.wait_flow(encoder.exits[seen][0], encoder.running)
                    break
                time.sleep(0.05)
            end = flowing or time.monotonic()
            silence = receiver.longest_gap(present, end)
            whole = receiver.longest_gap(armed_at, end)
            exits = encoder.exits[seen:]
            note = "" if flowing else "; NO ABORT OR NO FLOW within the guard"
            if flowing is None:
                episodes.failures += 1
            episodes.add(silence, f"{whole:6.2f} s from the arming; armed while the stand-in streamed, the card "
                                  f"joined {present - armed_at:5.2f} s later; exits {exit_text(exits)}{note}")
            card.kill()
            card = None
            if os.path.exists(armed):
                os.unlink(armed)
    finally:
        if card:
            card.stop()
        encoder.stop()
        episodes.exits += encoder.exits
        host.stop()
        receiver.close()


def distribution(silences):
    edges = [1, 2, 5, 10, 20, 30]
    counts = []
    low = 0
    for edge in edges:
        counts.append(f"{low}-{edge} s: {sum(1 for s in silences if low <= s < edge)}")
        low = edge
    counts.append(f"over {LIMIT_SECONDS:.0f} s: {sum(1 for s in silences if s >= LIMIT_SECONDS)}")
    return "; ".join(counts)


def summary(episodes):
    silences = sorted(episodes.silences)
    if not silences:
        return [f"{episodes.kind}: none ran"]
    codes = {}
    for _, code in episodes.exits:
        codes[code] = codes.get(code, 0) + 1
    median = silences[len(silences) // 2]
    return [f"{episodes.kind}: {len(silences)} episodes, longest silence {silences[-1]:.2f} s, median {median:.2f} s, "
            f"failures {episodes.failures}",
            f"  {distribution(silences)}",
            "  exits: " + ", ".join(f"{code}: {n}" for code, n in sorted(codes.items()))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--kills", type=int, default=160)
    parser.add_argument("--aborts", type=int, default=20)
    parser.add_argument("--stress", type=int, default=8)
    parser.add_argument("--work")
    parser.add_argument("--seed", type=int, default=60)
    parser.add_argument("--minutes", type=float, default=0, help="start no episode after this (0: no limit)")
    args = parser.parse_args()
    args.until = time.monotonic() + args.minutes * 60 if args.minutes > 0 else float("inf")
    build = os.path.realpath(args.build)
    work = args.work or tempfile.mkdtemp(prefix="tarvo-field-")
    os.makedirs(os.path.join(work, "bin"), exist_ok=True)
    # Copies, so that a rebuild during the run changes nothing.
    bins = {}
    for name, path in (("tarvocom", "app/tarvocom"), ("card", "tools/virtual_soundcard/tarvo_virtual_soundcard"),
                       ("shim", "tests/app/libtarvo_library_abort_shim.so")):
        bins[name] = os.path.join(work, "bin", os.path.basename(path))
        shutil.copy2(os.path.join(build, path), bins[name])
    print(f"work folder {work}", flush=True)
    stress = subprocess.Popen(["stress-ng", "--cpu", str(args.stress)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) if args.stress > 0 else None
    kills, aborts = Episodes("kill"), Episodes("abort")
    started = time.monotonic()
    try:
        sets = [threading.Thread(target=run_kills, args=(args, bins, work, random.Random(args.seed), kills)),
                threading.Thread(target=run_aborts, args=(args, bins, work, aborts))]
        for t in sets:
            t.start()
        for t in sets:
            t.join()
    finally:
        if stress:
            stress.terminate()
            stress.wait()
    lines = kills.lines + aborts.lines + summary(kills) + summary(aborts)
    lines.append(f"{time.monotonic() - started:.0f} s in all, beside stress-ng --cpu {args.stress}")
    with open(os.path.join(work, "report.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines[-7:]))
    signalled = any(code < 0 for _, code in kills.exits + aborts.exits)
    worst = max(kills.silences + aborts.silences, default=0.0)
    return 0 if worst <= LIMIT_SECONDS and not signalled and not kills.failures + aborts.failures else 1


if __name__ == "__main__":
    sys.exit(main())
