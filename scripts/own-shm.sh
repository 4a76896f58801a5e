#!/usr/bin/env bash
# Runs a command with a /dev/shm of its own, where the system lets us. JACK's
# servers and clients meet in /dev/shm: its registry of eight servers for the
# whole machine, and the sockets a server calls its clients back on, named
# after the client alone. The command's servers then never meet another's,
# and the registry places of servers it gave up on go with it.
if unshare --mount true 2>/dev/null; then
  exec unshare --mount --propagation private -- bash -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && "$@"' own-shm "$@"
fi
"$@"
