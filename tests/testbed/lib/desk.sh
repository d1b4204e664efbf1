# The desk's own services, as a desktop has them: a D-Bus system bus and avahi-daemon on it, inside the
# desk's network namespace. Each runs lib/desk_service.sh in a mount namespace of its own with a /run of
# its own, where STATE/desk/dbus is the system bus's usual folder /run/dbus; `bed exec` shows the same
# folder there to what it runs. The machine's own /run/dbus, /etc and system services stay untouched.
# shellcheck shell=bash

write_desk_config() {
    local dir=$STATE/desk
    mkdir -p "$dir/dbus"
    # Everyone may own and call anything; no service is started on demand (no servicedir), so a call to
    # a daemon that is not running fails at once, as on a desktop where it is stopped.
    cat >"$dir/system-bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    write_avahi_config "$dir/avahi-daemon.conf" "server.host-name=$DESK_HOSTNAME" server.allow-interfaces=br0
}

start_desk_service() {
    local service=$1 dir=$STATE/desk
    : >"$dir/$service.log"
    setsid nsenter --net="/run/netns/$DESK_NS" -- unshare --mount --fork --kill-child -- \
        bash "$BED_DIR/lib/desk_service.sh" "$STATE" "$service" </dev/null >>"$dir/$service.log" 2>&1 &
    record_started $! "$dir/$service.pid"
}

stop_desk_service() {
    kill_recorded "$STATE/desk/$1.pid"
}

start_desk() {
    local tries
    write_desk_config
    start_desk_service bus
    for ((tries = 0; tries < 100; tries++)); do
        [ -S "$STATE/desk/dbus/system_bus_socket" ] && break
        sleep 0.1
    done
    [ -S "$STATE/desk/dbus/system_bus_socket" ] || { cat "$STATE/desk/bus.log" >&2; die "the desk's system bus did not start"; }
    start_desk_avahi
}

start_desk_avahi() {
    start_desk_service avahi
    wait_avahi "$STATE/desk/avahi.log"
}

# Runs CMD... where the desk's system bus is at its usual path, as the bus of the computer: in a mount
# namespace of its own whose /run/dbus is the bed's folder (later mounts of the machine still show in it,
# new network namespaces among them). A machine without /run/dbus has no system bus there to hide; the
# bed's is then named by the address variable that every D-Bus client reads.
desk_exec() {
    local bus=$STATE/desk/dbus
    if [ -d /run/dbus ]; then
        # shellcheck disable=SC2016
        exec nsenter --net="/run/netns/$DESK_NS" -- unshare --mount --propagation slave -- \
            sh -c 'mount --bind "$0" /run/dbus && exec "$@"' "$bus" "$@"
    fi
    DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus/system_bus_socket exec nsenter --net="/run/netns/$DESK_NS" -- "$@"
}
