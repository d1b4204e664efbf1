#!/usr/bin/env bash
# One of the desk's services, the first process of a mount namespace of its own inside the desk's network
# namespace (lib/desk.sh starts it through unshare):
#
#   desk_service.sh STATE bus|avahi
#
# The namespace gets a /run of its own (avahi-daemon keeps its pid file and socket in /run/avahi-daemon,
# which the machine's /run must not get), with the bed's folder STATE/desk/dbus as /run/dbus.
set -euo pipefail

STATE=$1
SERVICE=$2
DIR=$STATE/desk

mount --make-rprivate /
# The bed's folder stays reachable when it lies under /run: held open here, bound in after the mount.
exec {bus}<"$DIR/dbus"
mount -t tmpfs -o size=1m,mode=755 orva-desk-run /run
mkdir /run/dbus
mount --no-canonicalize --bind "/proc/self/fd/$bus" /run/dbus
exec {bus}<&-

case $SERVICE in
    bus) exec dbus-daemon --nofork --nopidfile --config-file="$DIR/system-bus.conf" ;;
    avahi) exec avahi-daemon -f "$DIR/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title ;;
    *) echo "desk_service.sh: unknown service $SERVICE" >&2; exit 2 ;;
esac
