#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback
# interface up, so nothing it does can reach another machine (not even a name
# lookup). Where no such namespace can be made, or the ip command (iproute2)
# that brings its loopback up is missing, the command runs as it is.
if command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
