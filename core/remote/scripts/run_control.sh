#!/bin/sh
# Starts, follows and collects an operation's run on the controller, detached from the SSH session:
# a session that ends, for any reason, leaves the run going. Follows run_record.sh; the program gives
# the command's name as $0:
#
#   orva-start TOKEN OPERATION SIZE SHA256 HOLD [ARGUMENT...]   the script, then signs of life, on
#                                                              standard input; then follows the run
#   orva-follow TOKEN OUT_OFFSET ERR_OFFSET     signs of life on standard input; follows the run from
#                                               these bytes on
#   orva-collect TOKEN                          removes the finished run
#
# HOLD is how many seconds the run may hold the controller: a new start takes the place of a run still
# going on after that. A follower reads a line from the program about every second as its sign of life
# and ends once its input ends or stays silent for a few seconds: a session that is gone (the program
# was killed, the link dropped) leaves no follower behind.
#
# Standard output carries frames, each a line, some followed by bytes:
#   R               the run named TOKEN goes on (or has ended)
#   O COUNT         COUNT bytes of the run's standard output follow; E COUNT the same of its standard error
#   L O COUNT       COUNT bytes of the run's standard output were not kept; L E COUNT of its error
#   H               nothing new (sent for each sign of life, so a silent link shows as one)
#   S STATUS        the run ended with STATUS (-1: without one); everything it printed was sent
#   B OPERATION ELAPSED   another run is in progress: nothing was started or removed
#   G               no run named TOKEN
#   C               the run was collected
#   X REASON        nothing was started: folder (the installer's folder cannot be made), incomplete
#                   (the script did not arrive whole), start (the run did not start), space NEEDED FREE
#                   (its file system has FREE KiB, the run needs NEEDED KiB)
set -u
echo  # the frames start on a line of their own, after whatever the shell's start files printed

# The largest piece of output sent in one frame: the program keeps no more than this of a frame.
FRAME_MAX=1048576
# The output is kept in segments of this size: the first few and the most recent ones of each stream.
SEGMENT=262144

# ---- The record ---------------------------------------------------------------------------------

# Takes the lock under which a run is judged and removed, or claimed: of two starts at once, one claims
# and the other finds its run. Held on descriptor 9 until the script ends or drop_lock.
take_lock() {
    # A lock file that cannot be opened would end the shell at exec: it is tried first.
    true 2>/dev/null >>"$ORVA_RUNS/lock" || return 1
    exec 9>>"$ORVA_RUNS/lock"
    flock -w 30 9 2>/dev/null
}
drop_lock() {
    exec 9>&-
}

# Ends the active run held past its hold whose shell still lives (RUN_PID and RUN_START from run_state):
# its session is its process group, the script and what it started with it.
stop_held() {
    [ -n "$RUN_PID" ] || return 0
    kill -TERM "-$RUN_PID" 2>/dev/null
    waited=0
    while [ "$waited" -lt 30 ]; do
        start_of "$RUN_PID"
        [ "$START" = "$RUN_START" ] || return 0
        sleep 0.1 2>/dev/null || sleep 1
        waited=$((waited + 1))
    done
    kill -KILL "-$RUN_PID" 2>/dev/null
    return 0
}

# Removes the active run, under the lock; run_state read it last. It is renamed away first, so that no
# reader takes a folder half removed for the active run.
remove_active() {
    stop_held
    trash=$(mktemp -d "$ORVA_RUNS/collected.XXXXXX") || return 1
    mv "$ORVA_ACTIVE" "$trash/" && rm -rf "$trash"
}

# Prints the frame that names the active run, running: "B OPERATION ELAPSED".
print_busy() {
    run_operation "$ORVA_ACTIVE"
    echo "B $OPERATION $AGE"
}

# ---- Following -------------------------------------------------------------------------------------

# Sets NEXT to the lowest segment of stream $1 above $2 that the run kept; empty when none.
next_segment() {
    NEXT=""
    if [ -e "$ORVA_ACTIVE/$1.$(($2 + 1))" ]; then
        NEXT=$(($2 + 1))
        return 0
    fi
    for segment in "$ORVA_ACTIVE/$1".[0-9]*; do
        n=${segment##*.}
        if is_number "$n" 12 && [ "$n" -gt "$2" ] && { [ -z "$NEXT" ] || [ "$n" -lt "$NEXT" ]; }; then
            NEXT=$n
        fi
    done
}

# Sends what the segment file open on descriptor 5 holds past byte $1, as frame $2, at most FRAME_MAX;
# sets SENT to the bytes sent and SIZE to the file's size. The file may go meanwhile: it stays open.
send_piece() {
    SENT=0
    SIZE=$(stat -L -c %s /dev/fd/5 2>/dev/null)
    is_number "$SIZE" 12 || return 1
    [ "$SIZE" -gt "$1" ] || return 0
    SENT=$((SIZE - $1))
    [ "$SENT" -le "$FRAME_MAX" ] || SENT=$FRAME_MAX
    echo "$2 $SENT"
    tail -c "+$(($1 + 1))" /dev/fd/5 | head -c "$SENT"
}

# Sends the next piece of stream $1 (out or err) past its position $3, as frame $2 (O or E): the rest of
# the segment that holds the position, or an L frame for the bytes the run did not keep there. Sets
# POSITION to the position after it and adds the bytes accounted for to MOVED.
send_stream() {
    k=$(($3 / KEPT_SEGMENT))
    within=$(($3 - k * KEPT_SEGMENT))
    skipped=0
    if send_piece "$within" "$2" 2>/dev/null 5<"$ORVA_ACTIVE/$1.$k"; then
        if [ "$SENT" -eq 0 ] && [ "$SIZE" -lt "$KEPT_SEGMENT" ]; then
            # A segment that stopped short (its file could not be written) ends where the next begins.
            next_segment "$1" "$k"
            [ -z "$NEXT" ] || skipped=$((KEPT_SEGMENT - within))
        fi
    else
        # Its segment is gone (the run keeps the most recent ones) or not written yet.
        SENT=0
        next_segment "$1" "$k"
        [ -z "$NEXT" ] || skipped=$((NEXT * KEPT_SEGMENT - $3))
    fi
    if [ "$skipped" -gt 0 ]; then
        echo "L $2 $skipped"
        SENT=$skipped
    fi
    POSITION=$(($3 + SENT))
    MOVED=$((MOVED + SENT))
}

# Starts a waiter that rings the bell with the line $1 once stream $1 grows past its position $2.
watch_stream() {
    k=$(($2 / KEPT_SEGMENT))
    # tail waits on the file (and for it to appear), and ends with this shell.
    {
        tail -c "+$(($2 - k * KEPT_SEGMENT + 1))" -F --pid=$$ -s 0.2 "$ORVA_ACTIVE/$1.$k" 2>/dev/null |
            head -c 1 >/dev/null
        echo "$1"
    } >&4 2>/dev/null 9>&- &
}

# Opens the bell on descriptor 4: the line "i" for each line the program sends, "q" once its input
# ended, "t" every two seconds, and a stream's name once it grew. The fifo is gone from the folder as
# soon as it is open, so a follower that is killed leaves nothing behind.
open_bell() {
    bell=$(mktemp -d "$ORVA_RUNS/follow.XXXXXX") || return 1
    mkfifo -m 600 "$bell/bell" && exec 4<>"$bell/bell"
    opened=$?
    rm -rf "$bell"
    [ "$opened" -eq 0 ] || return 1
    exec 3<&0
    {
        while IFS= read -r _; do
            kill -0 $$ 2>/dev/null || exit 0
            echo i
        done
        echo q
    } <&3 >&4 2>/dev/null 9>&- &
    {
        while sleep 2; do
            kill -0 $$ 2>/dev/null || exit 0
            echo t
        done
    } </dev/null >&4 2>/dev/null 9>&- &
    exec 3<&-
}

# Follows the active run named $1 from byte $2 of its standard output and byte $3 of its standard
# error until it has ended and everything it printed was sent, or until the program is gone.
follow_run() {
    run_is "$1" || { echo G; return 0; }
    if ! is_number "$2" 18 || ! is_number "$3" 18; then
        echo G
        return 0
    fi
    token=$1 out=$2 err=$3
    KEPT_SEGMENT=""
    read -r KEPT_SEGMENT _ 2>/dev/null <"$ORVA_ACTIVE/bounds"
    echo R
    is_number "$KEPT_SEGMENT" 9 || { echo "S -1"; return 0; }
    open_bell || { echo "S -1"; return 0; }
    watching_out=0 watching_err=0 heard=1 missed=0 quiet=1
    while :; do
        # The state first: once it reads finished, the files hold everything the script printed.
        run_state "$ORVA_ACTIVE"
        run_is "$token" || { echo G; return 0; }
        [ "$STATE" != broken ] || { echo "S -1"; return 0; }
        # A stream is read again once its waiter rang, and both once the run has ended: a sign of life
        # alone costs the controller no process.
        MOVED=0
        if [ "$watching_out" -eq 0 ] || [ "$STATE" = finished ]; then
            send_stream out O "$out"
            out=$POSITION
        fi
        if [ "$watching_err" -eq 0 ] || [ "$STATE" = finished ]; then
            send_stream err E "$err"
            err=$POSITION
        fi
        if [ "$MOVED" -gt 0 ]; then
            quiet=0
            continue
        fi
        if [ "$STATE" = finished ]; then
            echo "S $EXIT"
            return 0
        fi
        [ "$watching_out" -eq 1 ] || watch_stream out "$out"
        [ "$watching_err" -eq 1 ] || watch_stream err "$err"
        watching_out=1 watching_err=1
        read -r word <&4 || return 0
        case $word in
            i)
                heard=1
                [ "$quiet" -eq 0 ] || echo H
                quiet=1
                ;;
            q) return 0 ;;
            t)
                # Two ticks in a row without a sign of life: the session is gone.
                if [ "$heard" -eq 1 ]; then missed=0; else missed=$((missed + 1)); fi
                heard=0
                [ "$missed" -lt 2 ] || return 0
                ;;
            out) watching_out=0 ;;
            err) watching_err=0 ;;
        esac
    done
}

# ---- Starting ------------------------------------------------------------------------------------

# Chooses how the run keeps its output and what room it needs: sets HEAD and TAIL (segments kept at the
# start and at the end of each stream), NEEDED and FREE (KiB) for a script of $1 bytes. The controller's
# /run is a RAM disk of a few tens of MB that systemd, sshd and the other services write to: the output
# takes at most a quarter of it (an eighth for each stream, the first 1 MiB and the most recent 8 MiB
# at most), and a run starts only when another eighth stays free beside the script, the output at its
# largest and the record. So the run never fills /run, whatever the script prints.
choose_bounds() {
    script_kib=$((($1 + 1023) / 1024))
    # shellcheck disable=SC2046
    set -- $(df -Pk "$ORVA_RUNS" 2>/dev/null)
    [ $# -eq 13 ] && is_number "$9" 15 && is_number "${11}" 15 || return 1
    total=$9 FREE=${11}
    segments=$((total / 8 / (SEGMENT / 1024)))
    [ "$segments" -le 36 ] || segments=36
    [ "$segments" -ge 3 ] || segments=3
    HEAD=$((segments / 9))
    [ "$HEAD" -ge 1 ] || HEAD=1
    TAIL=$((segments - HEAD))
    NEEDED=$((script_kib + 2 * segments * (SEGMENT / 1024) + total / 8 + 64))
}

# Writes the record of a run into folder $1 (the claim): $2 the token, $3 the operation, $4 the hold,
# $5 the script's first argument.
write_record() {
    clock_now
    {
        echo "$2" >"$1/token" &&
            echo "$3" >"$1/operation" &&
            echo "$BOOT $NOW $4" >"$1/claimed" &&
            echo "$SEGMENT $HEAD $TAIL" >"$1/bounds" &&
            # The places of the PID and of the status, taken before the script starts.
            printf '%40s\n' '' >"$1/pid.part" &&
            printf '%8s\n' '' >"$1/status.part" &&
            mkfifo -m 600 "$1/pipe.out" "$1/pipe.err"
    } 2>/dev/null || return 1
    # The archive a restore returns to, so that a program that attaches to the run later names it.
    case $5 in --restore=*) printf '%s\n' "${5#--restore=}" >"$1/backup" 2>/dev/null || return 1 ;; esac
}

# The shell that runs the operation's script, in a session of its own: $1 the run's folder, $2 the
# filter that keeps each segment, then the script's arguments. It waits until the record names it, so
# that no reader takes it for another process. The script's two streams go through pipes to split,
# which cuts them into segments; the filter stores each segment and removes the one that left the
# most recent part, and goes on reading when its file cannot be written, so the script's writes never
# fail because of the run's files.
# shellcheck disable=SC2016
ORVA_RUN='
run=$1 filter=$2
shift 2
waited=0
until [ -e "$run/pid" ]; do
    [ "$waited" -lt 100 ] || exit 0
    sleep 0.1 2>/dev/null || sleep 1
    waited=$((waited + 1))
done
read -r segment head tail <"$run/bounds"
keepers=""
for stream in out err; do
    ORVA_KEEP=$run/$stream ORVA_HEAD=$head ORVA_TAIL=$tail SHELL=/bin/sh \
        split -b "$segment" -d -a 9 --filter="$filter" - "$run/$stream-" <"$run/pipe.$stream" &
    keepers="$keepers $!"
done
sh -s -- "$@" <"$run/script" >"$run/pipe.out" 2>"$run/pipe.err"
code=$?
# What the script printed last reaches its segment; a process it left running may hold the pipes.
waited=0
while [ "$waited" -lt 30 ]; do
    busy=""
    for keeper in $keepers; do
        line=""
        read -r line 2>/dev/null </proc/$keeper/stat
        case $line in "" | *") Z "*) ;; *) busy=1 ;; esac
    done
    [ -n "$busy" ] || break
    sleep 0.1 2>/dev/null || sleep 1
    waited=$((waited + 1))
done
printf "%s\n" "$code" 1<>"$run/status.part" && mv -f "$run/status.part" "$run/status"
'
# shellcheck disable=SC2016
ORVA_KEEP_FILTER='n=$((1${FILE##*-} - 1000000000))
[ "$((n - ORVA_TAIL))" -lt "$ORVA_HEAD" ] || rm -f "$ORVA_KEEP.$((n - ORVA_TAIL))"
cat >"$ORVA_KEEP.$n" 2>/dev/null || cat >/dev/null'

start_run() {
    token=$1 operation=$2 size=$3 sum=$4 hold=$5
    shift 5
    if ! is_number "$size" 12 || ! is_number "$hold" 9; then
        echo "X start"
        return 0
    fi
    # Private to root: the folder and the record are mode 700, the script 600. The umask stays as it
    # is, because the operation's script inherits it.
    { mkdir -p "$ORVA_RUNS" && chmod 700 "$ORVA_RUNS"; } 2>/dev/null || { echo "X folder"; return 0; }
    # The run's output goes through split's filters, and the record is judged under flock.
    if ! SHELL=/bin/sh split --filter=: /dev/null 2>/dev/null || ! command -v flock >/dev/null; then
        echo "X start"
        return 0
    fi
    take_lock || { echo "X start"; return 0; }
    run_state "$ORVA_ACTIVE"
    if [ "$STATE" = running ]; then
        print_busy
        return 0
    fi
    # A finished run whose result nobody collected gives way to the new one, before its room is counted.
    if [ "$STATE" != gone ]; then remove_active || { echo "X folder"; return 0; }; fi
    choose_bounds "$size" || { echo "X folder"; return 0; }
    if [ "$FREE" -lt "$NEEDED" ]; then
        echo "X space $NEEDED $FREE"
        return 0
    fi
    claim=$(mktemp -d "$ORVA_RUNS/claim.XXXXXX" 2>/dev/null) || { echo "X space $NEEDED $FREE"; return 0; }
    if ! write_record "$claim" "$token" "$operation" "$hold" "${1:-}" || ! mv "$claim" "$ORVA_ACTIVE"; then
        rm -rf "$claim"
        echo "X space $NEEDED $FREE"
        return 0
    fi
    drop_lock
    # The script is never started unless every byte of it arrived. A write that failed is the disk's.
    (umask 077 && timeout $((ORVA_CLAIM_HOLD - 10)) head -c "$size" >"$ORVA_ACTIVE/script") 2>/dev/null
    case $? in
        0) ;;
        124) give_up "X incomplete"; return 0 ;;
        *) give_up "X space $NEEDED $FREE"; return 0 ;;
    esac
    if [ "$(stat -c %s "$ORVA_ACTIVE/script" 2>/dev/null)" != "$size" ] ||
        [ "$(sha256sum <"$ORVA_ACTIVE/script" 2>/dev/null | cut -d ' ' -f 1)" != "$sum" ]; then
        give_up "X incomplete"
        return 0
    fi
    if ! take_lock || ! run_is "$token"; then
        echo "X start"
        return 0
    fi
    # Its own session and process group, nothing of this session's open: the end of the session
    # leaves it running. The script reads itself from standard input, as when sent over SSH.
    setsid sh -c "$ORVA_RUN" orva-run "$ORVA_ACTIVE" "$ORVA_KEEP_FILTER" "$@" </dev/null >/dev/null 2>&1 9>&- &
    start_of $!
    if [ -z "$START" ] || ! { printf '%s %s\n' "$!" "$START" 1<>"$ORVA_ACTIVE/pid.part" &&
        mv -f "$ORVA_ACTIVE/pid.part" "$ORVA_ACTIVE/pid"; } 2>/dev/null; then
        # Without its record the run's shell does not start the script.
        give_up "X start"
        return 0
    fi
    drop_lock
    follow_run "$token" 0 0
}

# Removes this start's own claim, under the lock, and prints frame $1.
give_up() {
    if take_lock && run_is "$token"; then
        RUN_PID=""
        remove_active
    fi
    echo "$1"
}

collect_run() {
    run_is "$1" || { echo G; return 0; }
    take_lock || { echo "X start"; return 0; }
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
