#!/bin/sh
# The record of an operation's run on the controller, shared by the scripts that start, follow and
# collect a run and by the probe. One run at a time: the folder `active` in the installer's own folder
# holds the run in progress, or a finished one whose result the program has not collected yet.
#
#   /run/orva-installer/lock     taken while a run is judged and removed, or claimed
#   /run/orva-installer/active/  token      the program's name for this run
#                                operation  install, update, restore, backup or remove
#                                backup     the archive a restore returns to, when it names one
#                                claimed    BOOT SECONDS HOLD: the boot's id, the seconds since that boot
#                                           at the claim, and how many seconds the run may hold the
#                                           controller before a new start takes its place
#                                bounds     SEGMENT HEAD TAIL: the output is kept in segments of SEGMENT
#                                           bytes, the first HEAD and the most recent TAIL of each stream
#                                script     the operation's script (mode 600)
#                                pid        PID START: the shell that runs the script and its start time
#                                           (field 22 of /proc/PID/stat)
#                                out.N      segment N of the script's standard output; err.N of its error
#                                status     the script's exit status, once it ended
#
# pid and status are written in place into files made with the claim, then renamed: neither needs room
# on the disk when it is written. Ages count on the controller's own clock since its boot, which no
# setting of the time moves. Every number read back is checked before the shell computes with it.
#
# Functions only: each script that uses them follows this text. Their own variables begin with rec_ (a
# shell has no local variables), those they set for their callers are in capitals.

ORVA_RUNS=/run/orva-installer
ORVA_ACTIVE=$ORVA_RUNS/active
# A claim whose script has not arrived and started within this many seconds was abandoned.
ORVA_CLAIM_HOLD=120

# Succeeds when $1 is a decimal number of at most $2 digits without a leading zero: the shell computes
# with nothing else (a longer one overflows its arithmetic, a leading zero reads as octal).
is_number() {
    case $1 in '' | *[!0-9]* | 0?*) return 1 ;; esac
    [ ${#1} -le "$2" ]
}

# Sets NOW to the whole seconds since the controller booted, and BOOT to that boot's id.
clock_now() {
    NOW="" BOOT=""
    read -r NOW _ 2>/dev/null </proc/uptime
    NOW=${NOW%%.*}
    is_number "$NOW" 12 || NOW=0
    read -r BOOT 2>/dev/null </proc/sys/kernel/random/boot_id
    case $BOOT in '' | *[!0-9a-f-]*) BOOT=unknown ;; esac
}

# Sets START to the start time of process $1 (field 22 of /proc/$1/stat); empty without that process.
start_of() {
    START=""
    rec_line=""
    read -r rec_line 2>/dev/null <"/proc/$1/stat"
    # The command's name (field 2) may hold blanks and parentheses: field 3 follows its last ") ".
    # shellcheck disable=SC2086
    set -- ${rec_line##*) }
    [ $# -ge 20 ] || return 0
    shift 19
    is_number "$1" 20 && START=$1
}

# Sets STATE for the run in folder $1, with AGE (its seconds on the controller's clock), EXIT (its exit
# status, -1 without one) and RUN_PID, RUN_START (the shell that runs it, while that is the recorded
# process):
#   gone      no such run
#   running   its shell is the recorded process of this boot, within the run's hold; or it was claimed
#             a moment ago and its script is on the way
#   finished  its status is written, or it ended without one: its shell is gone, its PID is another
#             process's, it is of an earlier boot, or it held the controller past its hold
#   broken    a value of its record does not read: it never holds the controller
run_state() {
    STATE=gone AGE="" EXIT=-1 RUN_PID="" RUN_START=""
    [ -d "$1" ] || return 0
    STATE=broken
    rec_boot="" rec_since="" rec_hold=""
    read -r rec_boot rec_since rec_hold 2>/dev/null <"$1/claimed"
    if ! is_number "$rec_since" 12 || ! is_number "$rec_hold" 9; then return 0; fi
    clock_now
    if [ "$rec_boot" = "$BOOT" ]; then
        [ "$NOW" -ge "$rec_since" ] || return 0
        AGE=$((NOW - rec_since))
    else
        # Of an earlier boot: it began at least as long ago as this boot.
        AGE=$NOW
    fi
    if [ -e "$1/status" ]; then
        read -r EXIT 2>/dev/null <"$1/status"
        is_number "$EXIT" 3 || { EXIT=-1; return 0; }
        STATE=finished
        return 0
    fi
    STATE=finished
    [ "$rec_boot" = "$BOOT" ] || return 0
    if [ -e "$1/pid" ]; then
        rec_pid="" rec_start=""
        read -r rec_pid rec_start 2>/dev/null <"$1/pid"
        if ! is_number "$rec_pid" 10 || ! is_number "$rec_start" 20; then
            STATE=broken
            return 0
        fi
        start_of "$rec_pid"
        [ "$START" = "$rec_start" ] || return 0
        # shellcheck disable=SC2034  # read by the run control, which ends a run held past its hold
        RUN_PID=$rec_pid RUN_START=$rec_start
        [ "$AGE" -gt "$rec_hold" ] || STATE=running
        return 0
    fi
    [ "$AGE" -gt "$ORVA_CLAIM_HOLD" ] || STATE=running
}

# Sets ENDED to the seconds since the run in folder $1 wrote its exit status, on the wall clock (the
# status file's time: the record keeps no boot clock for it), never below 0; empty without one. Only for
# what a person reads, by the probe and the light look at a run; the run control never judges by it.
run_ended() {
    ENDED=""
    rec_written=$(stat -c %Y "$1/status" 2>/dev/null) || return 0
    is_number "$rec_written" 12 || return 0
    ENDED=$(($(date +%s) - rec_written))
    [ "$ENDED" -ge 0 ] || ENDED=0
}

# Sets OPERATION to the operation of the run in folder $1.
run_operation() {
    OPERATION=""
    read -r OPERATION 2>/dev/null <"$1/operation"
    case $OPERATION in install | update | restore | backup | remove) ;; *) OPERATION=unknown ;; esac
}

# Succeeds when the active run is the one the program named $1.
run_is() {
    rec_owner=""
    read -r rec_owner 2>/dev/null <"$ORVA_ACTIVE/token" && [ -n "$1" ] && [ "$rec_owner" = "$1" ]
}
