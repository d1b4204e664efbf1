#!/bin/sh
# The record of an operation's run on the controller, shared by the scripts that start, follow and
# collect a run and by the probe. One run at a time: the folder `active` in the installer's own folder
# holds the run in progress, or a finished one whose result the program has not collected yet.
#
#   /run/orva-installer/active/  token      the program's name for this run
#                                operation  install, update, restore, backup or remove
#                                backup     the archive a restore returns to, when it names one
#                                started    seconds since the epoch
#                                script     the operation's script (mode 600)
#                                pid        the shell that runs the script
#                                out, err   the script's standard output and standard error
#                                status     the script's exit status, once it ended
#
# Functions only: each script that uses them follows this text.

ORVA_RUNS=/run/orva-installer
ORVA_ACTIVE=$ORVA_RUNS/active

# Sets STATE for the run in folder $1: running, finished (its status is written, or the shell that ran
# it is gone) or gone (no such run).
run_state() {
    STATE=gone
    [ -d "$1" ] || return 0
    STATE=finished
    [ -f "$1/status" ] && return 0
    if read -r pid 2>/dev/null <"$1/pid"; then
        case $pid in
            '' | *[!0-9]*) ;;
            *) kill -0 "$pid" 2>/dev/null && STATE=running ;;
        esac
        return 0
    fi
    # Claimed a moment ago: the shell that runs it has not written its PID yet. A claim that stays
    # without one for a minute was abandoned.
    [ -n "$(find "$1" -maxdepth 0 -mmin -1 2>/dev/null)" ] && STATE=running
    return 0
}

# Sets ELAPSED to the seconds since the run in folder $1 was started.
run_elapsed() {
    started=0
    read -r started 2>/dev/null <"$1/started"
    case $started in '' | *[!0-9]*) started=0 ;; esac
    ELAPSED=$(($(date +%s) - started))
}

# Sets EXIT to the exit status of the finished run in folder $1; -1 when it ended without one.
run_exit() {
    EXIT=-1
    read -r EXIT 2>/dev/null <"$1/status"
    case $EXIT in '' | *[!0-9]*) EXIT=-1 ;; esac
}

# Sets ENDED to the seconds since the run in folder $1 wrote its exit status; empty without one. Read
# by the probe and the light look at a run, not by the run control.
# shellcheck disable=SC2034
run_ended() {
    ENDED=""
    written=$(stat -c %Y "$1/status" 2>/dev/null) || return 0
    case $written in '' | *[!0-9]*) return 0 ;; esac
    ENDED=$(($(date +%s) - written))
}

# Sets OPERATION to the operation of the run in folder $1.
run_operation() {
    OPERATION=""
    read -r OPERATION 2>/dev/null <"$1/operation"
    case $OPERATION in install | update | restore | backup | remove) ;; *) OPERATION=unknown ;; esac
}

# Succeeds when the active run is the one the program named $1.
run_is() {
    owner=""
    read -r owner 2>/dev/null <"$ORVA_ACTIVE/token" && [ -n "$1" ] && [ "$owner" = "$1" ]
}

# Removes the active run. It is renamed away first, so that no reader takes a folder half removed for
# the active run.
remove_active() {
    trash=$(mktemp -d "$ORVA_RUNS/collected.XXXXXX") || return 1
    mv "$ORVA_ACTIVE" "$trash/" && rm -rf "$trash"
}

# Prints the frame that names the active run, running: "B OPERATION ELAPSED".
print_busy() {
    run_operation "$ORVA_ACTIVE"
    run_elapsed "$ORVA_ACTIVE"
    echo "B $OPERATION $ELAPSED"
}
