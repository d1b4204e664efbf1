#!/bin/sh
# Starts, follows and collects an operation's run on the controller, detached from the SSH session:
# a session that ends, for any reason, leaves the run going. Follows run_record.sh; the program gives
# the command's name as $0:
#
#   orva-start TOKEN OPERATION SIZE SHA256 [ARGUMENT...]   the script on standard input; then follows it
#   orva-follow TOKEN OUT_OFFSET ERR_OFFSET                 follows the run from these bytes on
#   orva-collect TOKEN                                      removes the finished run
#
# Standard output carries frames, each a line, some followed by bytes:
#   R               the run named TOKEN goes on (or has ended)
#   O COUNT         COUNT bytes of the run's standard output follow; E COUNT the same of its standard error
#   H               nothing new (sent about once a second, so a silent link shows as one)
#   S STATUS        the run ended with STATUS (-1: without one); everything it printed was sent
#   B OPERATION ELAPSED   another run is in progress: nothing was started or removed
#   G               no run named TOKEN
#   C               the run was collected
#   X REASON        nothing was started: folder (the installer's folder cannot be made), incomplete
#                   (the script did not arrive whole), start (the run did not start)
set -u
echo  # the frames start on a line of their own, after whatever the shell's start files printed

# The largest piece of output sent in one frame: the program keeps no more than this of a frame.
FRAME_MAX=1048576

# Sends the bytes of file $2 from offset $3 up to size $4 as a frame with the letter $1; sets SENT.
send_new() {
    SENT=$(($4 - $3))
    [ "$SENT" -gt 0 ] || { SENT=0; return 0; }
    [ "$SENT" -le "$FRAME_MAX" ] || SENT=$FRAME_MAX
    echo "$1 $SENT"
    tail -c "+$(($3 + 1))" "$2" | head -c "$SENT"
}

# Follows the active run named $1 from byte $2 of its standard output and byte $3 of its standard
# error until it has ended and everything it printed was sent.
follow_run() {
    run_is "$1" || { echo G; return 0; }
    out=$2 err=$3 quiet=0
    echo R
    while :; do
        # The state first: once it reads finished, the files hold everything the script printed.
        run_state "$ORVA_ACTIVE"
        run_is "$1" || { echo G; return 0; }
        # shellcheck disable=SC2046
        set -- "$1" $(stat -c %s "$ORVA_ACTIVE/out" "$ORVA_ACTIVE/err" 2>/dev/null)
        [ $# -eq 3 ] || { echo G; return 0; }
        send_new O "$ORVA_ACTIVE/out" "$out" "$2"
        out=$((out + SENT))
        moved=$SENT
        send_new E "$ORVA_ACTIVE/err" "$err" "$3"
        err=$((err + SENT))
        moved=$((moved + SENT))
        if [ "$STATE" = finished ] && [ "$out" -ge "$2" ] && [ "$err" -ge "$3" ]; then
            run_exit "$ORVA_ACTIVE"
            echo "S $EXIT"
            return 0
        fi
        if [ "$moved" -gt 0 ]; then
            quiet=0
            continue
        fi
        quiet=$((quiet + 1))
        if [ "$quiet" -ge 5 ]; then
            echo H
            quiet=0
        fi
        sleep 0.2 2>/dev/null || sleep 1
    done
}

start_run() {
    token=$1 operation=$2 size=$3 sum=$4
    shift 4
    # Private to root: the folder and the record are mode 700, the script (made by mktemp) 600. The
    # umask stays as it is, because the operation's script inherits it.
    { mkdir -p "$ORVA_RUNS" && chmod 700 "$ORVA_RUNS"; } 2>/dev/null || { echo "X folder"; return 0; }
    upload=$(mktemp "$ORVA_RUNS/upload.XXXXXX" 2>/dev/null) || { echo "X folder"; return 0; }
    # The script is never started unless every byte of it arrived.
    cat >"$upload"
    if [ "$(stat -c %s "$upload" 2>/dev/null)" != "$size" ] ||
        [ "$(sha256sum <"$upload" 2>/dev/null | cut -d ' ' -f 1)" != "$sum" ]; then
        rm -f "$upload"
        echo "X incomplete"
        return 0
    fi

    run_state "$ORVA_ACTIVE"
    if [ "$STATE" = running ]; then
        rm -f "$upload"
        print_busy
        return 0
    fi
    # A finished run whose result nobody collected gives way to the new one.
    [ "$STATE" = finished ] && remove_active
    # Claimed by one atomic mkdir: of two programs starting at once, one gets the folder.
    if ! mkdir -m 700 "$ORVA_ACTIVE" 2>/dev/null; then
        rm -f "$upload"
        run_state "$ORVA_ACTIVE"
        if [ "$STATE" = running ]; then print_busy; else echo "X start"; fi
        return 0
    fi
    date +%s >"$ORVA_ACTIVE/started"
    : >"$ORVA_ACTIVE/out"
    : >"$ORVA_ACTIVE/err"
    echo "$operation" >"$ORVA_ACTIVE/operation"
    # The archive a restore returns to, so that a program that attaches to the run later names it.
    case ${1:-} in --restore=*) printf '%s\n' "${1#--restore=}" >"$ORVA_ACTIVE/backup" ;; esac
    mv "$upload" "$ORVA_ACTIVE/script"
    # The token last: a record that bears it is whole.
    echo "$token" >"$ORVA_ACTIVE/token"
    # Its own session and process group, nothing of this session's open: the end of the session
    # leaves it running. The script reads itself from standard input, as when sent over SSH.
    # shellcheck disable=SC2016
    setsid sh -c '
        echo $$ >"$1/pid.part" && mv -f "$1/pid.part" "$1/pid"
        run=$1
        shift
        sh -s -- "$@" <"$run/script" >"$run/out" 2>"$run/err"
        echo $? >"$run/status.part"
        mv -f "$run/status.part" "$run/status"
    ' orva-run "$ORVA_ACTIVE" "$@" </dev/null >/dev/null 2>&1 &
    waited=0
    while [ ! -s "$ORVA_ACTIVE/pid" ] && [ "$waited" -lt 100 ]; do
        sleep 0.1 2>/dev/null || sleep 1
        waited=$((waited + 1))
    done
    if [ ! -s "$ORVA_ACTIVE/pid" ]; then
        remove_active
        echo "X start"
        return 0
    fi
    follow_run "$token" 0 0
}

collect_run() {
    run_is "$1" || { echo G; return 0; }
    run_state "$ORVA_ACTIVE"
    if [ "$STATE" = running ]; then
        print_busy
        return 0
    fi
    remove_active && echo C
}

case ${0##*/} in
    orva-start) start_run "$@" ;;
    orva-follow) follow_run "$@" ;;
    orva-collect) collect_run "$@" ;;
    *) echo "X start" ;;
esac
