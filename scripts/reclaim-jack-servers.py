#!/usr/bin/env python3
"""Frees the places of killed test sound servers in JACK's registry.

JACK keeps one registry of eight servers for the whole machine. A server
that dies without leaving it (killed, or ended by a signal) keeps its place
until a server of the same name runs again, so the test servers of runs that
were killed fill it over time, and then every new server fails with "Too many
servers already active". The test servers' names are ours ("tarvo-"): for each
such place whose process is gone, a server of that name is started and stopped
cleanly, which frees it. Places of other servers are left alone.
"""
import os
import re
import struct
import subprocess
import time

REGISTRY = '/dev/shm/jack-shm-registry'
# A place: the server's process id, then "jack-<uid>:<name>:".
PLACE = re.compile(rb'jack-\d+:(tarvo-[^:\x00]{1,200}):')


def dead_places(registry):
    for match in PLACE.finditer(registry):
        pid = struct.unpack('<i', registry[match.start() - 4:match.start()])[0]
        if pid > 0 and not os.path.exists(f'/proc/{pid}'):
            yield match.group(1).decode()


def reclaim(name):
    server = subprocess.Popen(['jackd', '--no-realtime', '-n', name, '-d', 'dummy', '-r', '48000', '-p', '1024'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def main():
    try:
        with open(REGISTRY, 'rb') as f:
            registry = f.read(64 * 1024)
    except OSError:
        return
    for name in sorted(set(dead_places(registry))):
        reclaim(name)
        print(f'freed the registry place of the killed sound server {name}')


if __name__ == '__main__':
    main()
