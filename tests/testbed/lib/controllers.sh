# Substitute controllers: each runs lib/boot.sh as the first process of its own mount, UTS and PID namespaces,
# inside its network namespace.
# shellcheck shell=bash

# The host key (of the profile's HOST_KEY type) lives in the state folder: kept by `reset`, made anew
# after `rekey` removed it.
ensure_host_key() {
    local dir=$1 hostname=$2 type=$3
    [ -f "$dir/keys/ssh_host_${type}_key" ] && return 0
    mkdir -p "$dir/keys"
    ssh-keygen -q -t "$type" -N '' -C "root@$hostname" -f "$dir/keys/ssh_host_${type}_key"
}

start_controller() {
    local name=$1 dir=$STATE/ctl/$1 P_KIND P_HOSTNAME P_HOST_KEY
    eval "$(grep -E '^P_(KIND|HOSTNAME|HOST_KEY)=' "$dir/profile.vars")"
    case $P_KIND in sshd | dropbear) ensure_host_key "$dir" "$P_HOSTNAME" "$P_HOST_KEY" ;; esac
    echo "--- boot $(date -u +%FT%T)" >>"$dir/boot.log"
    setsid nsenter --net="/run/netns/$(controller_ns "$name")" -- \
        unshare --mount --uts --pid --fork --kill-child --mount-proc -- \
        bash "$BED_DIR/lib/boot.sh" "$STATE" "$name" </dev/null >>"$dir/boot.log" 2>&1 &
    record_started $! "$dir/pid"
}

stop_controller() {
    kill_recorded "$STATE/ctl/$1/pid"
}

# The controller's first process (PID 1 in its PID namespace), the child of its `unshare`.
controller_init_pid() {
    local upid pid
    upid=$(recorded_pid "$STATE/ctl/$1/pid") || return 1
    # The kernel's list of its children ends without a line end.
    { read -r pid _ <"/proc/$upid/task/$upid/children"; } 2>/dev/null
    [ -n "$pid" ] && echo "$pid"
}

# Waits until the controller answers the way its kind does (sshd and dropbear: the SSH banner, and its
# multicast DNS names when it announces them; silent and garbage: a TCP accept).
wait_controller() {
    local name=$1 dir=$STATE/ctl/$1 P_KIND P_IP P_MDNS tries
    eval "$(grep -E '^P_(KIND|IP|MDNS)=' "$dir/profile.vars")"
    for ((tries = 0; tries < 150; tries++)); do
        if ! recorded_pid "$dir/pid" >/dev/null; then
            tail -n 20 "$dir/boot.log" >&2
            die "controller '$name' did not start (log: $dir/boot.log)"
        fi
        case $P_KIND in
            sshd | dropbear) if desk_knock "$P_IP" banner; then
                    # sshd starts after avahi-daemon, whose log then exists for this boot.
                    [ "$P_MDNS" = yes ] && wait_avahi "$dir/avahi.log"
                    return 0
                fi ;;
            silent | garbage) desk_knock "$P_IP" tcp && return 0 ;;
            blackhole) controller_init_pid "$name" >/dev/null && return 0 ;;
        esac
        sleep 0.2
    done
    tail -n 20 "$dir/boot.log" >&2
    die "controller '$name' did not answer within 30 s (log: $dir/boot.log)"
}
