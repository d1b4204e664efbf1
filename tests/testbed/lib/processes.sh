# Starting and stopping the bed's long-running processes. Each is recorded by its PID in a file in the state
# folder and recognised by the state folder on its command line, so a recycled PID is never hit.
# The checks read /proc with the shell's own builtins: every `bed` command runs them, tests run hundreds
# of those, and a new process is the dearest thing a loaded machine gives.
# shellcheck shell=bash disable=SC2153

is_ours() {
    local pid=$1 word words=() tries
    # A process in the middle of an exec shows an empty command line for a moment (its new memory has
    # no arguments yet); so does a zombie, which is_gone then tells.
    for tries in 1 2 3 4 5; do
        mapfile -t -d '' words 2>/dev/null <"/proc/$pid/cmdline" || return 1
        [ ${#words[@]} -eq 0 ] || break
        sleep 0.01
    done
    for word in "${words[@]}"; do
        [ "$word" = "$STATE" ] && return 0
    done
    return 1
}

is_gone() {
    local pid=$1 line state
    { read -r line <"/proc/$pid/stat"; } 2>/dev/null || return 0
    # The state follows the command's name, which is in parentheses and may hold blanks.
    state=${line##*) }
    state=${state%% *}
    [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

wait_gone() {
    local pid tries
    for pid in "$@"; do
        for ((tries = 0; tries < 100; tries++)); do
            is_gone "$pid" && break
            sleep 0.05
        done
        is_gone "$pid" || echo "bed: process $pid did not go away" >&2
    done
}

# The process recorded in FILE, when it is still one of ours.
recorded_pid() {
    local file=$1 pid
    [ -f "$file" ] || return 1
    read -r pid <"$file" || [ -n "$pid" ] || return 1
    [[ $pid =~ ^[0-9]+$ ]] && is_ours "$pid" && ! is_gone "$pid" && echo "$pid"
}

# Records a process just started in the background in FILE. Until the child has exec'd, its command line is
# still this script's, which need not name the state folder; waiting for the exec keeps the very first
# recorded_pid check from taking a starting process for a dead one.
record_started() {
    local pid=$1 file=$2 tries
    echo "$pid" >"$file"
    disown "$pid"
    for ((tries = 0; tries < 200; tries++)); do
        is_ours "$pid" && return 0
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
}

# SIGKILL to the recorded process; for an `unshare --fork --kill-child` this takes its whole PID namespace.
kill_recorded() {
    local file=$1 pid children
    if pid=$(recorded_pid "$file"); then
        children=$(pgrep -P "$pid" || true)
        kill -KILL "$pid" 2>/dev/null || true
        # shellcheck disable=SC2086
        wait_gone "$pid" $children
    fi
    rm -f "$file"
}

# The bed process itself and its ancestors (a test may call `bed` from inside the desk namespace).
own_lineage() {
    local pid=$$
    while [ "$pid" -gt 1 ]; do
        echo "$pid"
        pid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null) || break
    done
}

teardown() {
    local file ns pid lineage left=() gone=()
    # Side by side: each waits until its processes are gone.
    for file in "$STATE"/ctl/*/pid "$STATE"/maker/pid "$STATE"/desk/*.pid; do
        [ -e "$file" ] || continue
        kill_recorded "$file" &
        gone+=($!)
    done
    for pid in "${gone[@]}"; do wait "$pid" || true; done
    # Whatever else still lives in the bed's namespaces (started through `bed exec`, or left by a controller).
    lineage=" $(own_lineage | tr '\n' ' ') "
    for ns in $(our_namespaces); do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            [[ $lineage == *" $pid "* ]] && continue
            kill -KILL "$pid" 2>/dev/null && left+=("$pid")
        done
    done
    [ ${#left[@]} -eq 0 ] || wait_gone "${left[@]}"
    gone=()
    for ns in $(our_namespaces); do
        { ip netns del "$ns" 2>/dev/null || echo "bed: could not delete namespace $ns" >&2; } &
        gone+=($!)
    done
    for pid in "${gone[@]}"; do wait "$pid" || true; done
    # The controllers' copies of the machine's /etc go with them.
    rm -rf "$STATE"/ctl/*/etc
}
