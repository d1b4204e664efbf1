#!/bin/sh
# Runs the light look at an operation's run (and the probe's report of when a run ended) on a test-bed
# controller under dash, busybox sh and bash --posix, and fails when any shell prints other lines than
# the ones expected: no run, a run going on, the same run under another name, a run that ended with its
# status and when, one whose shell was killed before it wrote a status.
#
#   run_look_under_shells.sh BED_TOOL SOURCE_DIR
# (the bed's state folder comes from `bed run`)
set -eu
bed=$1
top=$2
state=${ORVA_BED_STATE:-}
scripts=$top/core/remote/scripts
[ "${ORVA_IN_BED:-}" = 1 ] || { echo "needs the test bed: run through ctest as root"; exit 77; }

work=$(mktemp -d)
out="" under=""
trap '[ -z "$under" ] || { echo "stopped under $under:"; cat "$out"; }; rm -rf "$work"' EXIT
cat "$scripts/run_record.sh" "$scripts/run_control.sh" >"$work/control.sh"
cat "$scripts/run_record.sh" "$scripts/run_look.sh" >"$work/look.sh"
cat "$scripts/probe.sh" "$scripts/run_record.sh" "$scripts/probe_run.sh" >"$work/probe.sh"
name=factory

ctl() {
    "$bed" ctl --state "$state" "$name" -- "$@"
}

# Seconds in the lines made neutral: they depend on how slow the machine is.
neutral() {
    sed 's/^\(run_elapsed\|run_ended\)=[0-9][0-9]*$/\1=T/'
}

# The look under SHELL at the run named TOKEN.
look() {
    # shellcheck disable=SC2086
    ctl $1 -s -- "$2" <"$work/look.sh" | neutral
}

# Starts the slow script as run TOKEN under SHELL, in the background, and waits until it goes on. Its
# follower ends with its input; the run goes on.
start_slow() {
    size=$(wc -c <"$work/slow.sh")
    sum=$(sha256sum <"$work/slow.sh" | cut -d ' ' -f 1)
    # shellcheck disable=SC2086
    ctl $1 -c "$(cat "$work/control.sh")" orva-start "$2" update "$size" "$sum" 600 <"$work/slow.sh" >/dev/null &
    tries=0
    until ctl test -s /run/orva-installer/active/pid; do
        tries=$((tries + 1))
        [ "$tries" -lt 600 ] || { echo "the run did not start"; return 1; }
        sleep 0.1
    done
}

wait_finished() {
    tries=0
    until ctl test -f /run/orva-installer/active/status; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "the run did not end"; return 1; }
        sleep 0.1
    done
}

# A run that goes on until the test lets it end, however slow the machine is.
printf '%s\n' 'until [ -e /tmp/release ]; do sleep 0.1; done' 'rm -f /tmp/release' >"$work/slow.sh"

cat >"$work/expected" <<'EXPECTED'
-- no run
run_state=gone
-- going on
run_state=running
run_elapsed=T
-- another name
run_state=gone
-- ended
run_state=finished
run_elapsed=T
run_status=0
run_ended=T
-- the probe tells when it ended
run_ended=T
-- its shell killed before a status
run_state=finished
run_elapsed=T
run_status=-1
EXPECTED

failed=0
for shell in dash "busybox sh" "bash --posix"; do
    "$bed" reset --state "$state" "$name" >/dev/null
    out=$work/$(echo "$shell" | tr -c 'a-z\n' _)
    under=$shell
    {
        echo "-- no run"
        look "$shell" a1a1
        start_slow "$shell" a1a1
        echo "-- going on"
        look "$shell" a1a1
        echo "-- another name"
        look "$shell" b2b2
        ctl touch /tmp/release
        wait
        wait_finished
        echo "-- ended"
        look "$shell" a1a1
        echo "-- the probe tells when it ended"
        # shellcheck disable=SC2086
        ctl $shell -s <"$work/probe.sh" | grep '^run_ended=' | neutral
        ctl rm -rf /run/orva-installer/active
        start_slow "$shell" c3c3
        # shellcheck disable=SC2016
        ctl sh -c 'read -r pid _ </run/orva-installer/active/pid && kill -9 "$pid"'
        echo "-- its shell killed before a status"
        look "$shell" c3c3
        ctl touch /tmp/release
        wait
    } >"$out" 2>&1
    under=""
    if diff -u "$work/expected" "$out"; then
        echo "checked: $shell"
    else
        echo "FAIL: the look at a run under $shell"
        failed=1
    fi
done
"$bed" reset --state "$state" "$name" >/dev/null
[ "$failed" -eq 0 ] && echo "all shells agree"
exit "$failed"
