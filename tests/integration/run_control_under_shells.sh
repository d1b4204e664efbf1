#!/bin/sh
# Runs the run control script and the probe's report of a run on a test-bed controller under dash,
# busybox sh and bash --posix, and fails when any shell prints other frames than the ones expected:
# a run followed from its start and from an offset, a second run refused, a script that did not arrive
# whole never started, a finished run collected and one left for the probe, the modes of its files.
#
#   run_control_under_shells.sh BED_TOOL SOURCE_DIR
# (the bed's state folder comes from `bed run`)
set -eu
bed=$1
top=$2
state=${ORVA_BED_STATE:-}
scripts=$top/core/scripts
[ "${ORVA_IN_BED:-}" = 1 ] || { echo "needs the test bed: run through ctest as root"; exit 77; }

work=$(mktemp -d)
out="" under=""
# A step that stopped the script shows what the shell printed up to it.
trap '[ -z "$under" ] || { echo "stopped under $under:"; cat "$out"; }; rm -rf "$work"' EXIT
cat "$scripts/run_record.sh" "$scripts/run_control.sh" >"$work/control.sh"
cat "$scripts/probe.sh" "$scripts/run_record.sh" "$scripts/probe_run.sh" >"$work/probe.sh"
name=factory

ctl() {
    "$bed" ctl --state "$state" "$name" -- "$@"
}

# The control script under SHELL as COMMAND with the words after it, standard input from the file INPUT;
# the seconds in its frames made neutral, and the empty line its output starts with (so the frames begin
# on a line of their own) left out.
control() {
    shell=$1 command=$2 input=$3
    shift 3
    # shellcheck disable=SC2086
    ctl $shell -c "$(cat "$work/control.sh")" "$command" "$@" <"$input" |
        sed '1{/^$/d;}; s/^B \([a-z]*\) [0-9][0-9]*$/B \1 T/'
}

# Starts SCRIPT (a file) as run TOKEN of OPERATION; SIZE_CHANGE makes the size it is announced with wrong.
start() {
    shell=$1 token=$2 operation=$3 script=$4 size_change=${5:-0}
    size=$(($(wc -c <"$script") + size_change))
    control "$shell" orva-start "$script" "$token" "$operation" "$size" "$(sha256sum <"$script" | cut -d ' ' -f 1)"
}

wait_finished() {
    tries=0
    until ctl test -f /run/orva-installer/active/status; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "the run did not end"; return 1; }
        sleep 0.1
    done
}

printf "printf 'one\\\\n'; printf 'two\\\\n' >&2; printf 'три'; exit 7\n" >"$work/talk.sh"
# A run that goes on until the test lets it end, however slow the machine is.
printf '%s\n' 'until [ -e /tmp/release ]; do sleep 0.1; done' 'rm -f /tmp/release' >"$work/slow.sh"
echo 'exit 0' >"$work/quick.sh"
: >"$work/nothing"

cat >"$work/expected" <<'EXPECTED'
-- start: first and last frame
R
S 7
-- follow from the start
R
O 10
one
триE 4
two
S 7
-- follow from bytes 4 and 2
R
O 6
триE 2
o
S 7
-- probe, not collected
run_state=finished
run_operation=install
run_elapsed=T
run_status=7
run_token=a1
run_ended=T
-- the next run starts, the finished one gives way
R
S 0
-- a second run while one runs
B backup T
-- a script that did not arrive whole
X incomplete
-- collect while it runs, with another token, after its end
B backup T
G
C
-- left in the folder
-- modes
700 700 600
-- an unknown token
G
EXPECTED

failed=0
for shell in dash "busybox sh" "bash --posix"; do
    "$bed" reset --state "$state" "$name" >/dev/null
    out=$work/$(echo "$shell" | tr -c 'a-z\n' _)
    under=$shell
    {
        echo "-- start: first and last frame"
        start "$shell" a1 install "$work/talk.sh" | sed -n '1p; $p'
        echo "-- follow from the start"
        control "$shell" orva-follow "$work/nothing" a1 0 0
        echo "-- follow from bytes 4 and 2"
        control "$shell" orva-follow "$work/nothing" a1 4 2
        echo "-- probe, not collected"
        # shellcheck disable=SC2086
        ctl $shell -s <"$work/probe.sh" | grep '^run_' | sed 's/^\(run_elapsed\|run_ended\)=[0-9][0-9]*$/\1=T/'
        echo "-- the next run starts, the finished one gives way"
        start "$shell" b2 update "$work/quick.sh"
        control "$shell" orva-collect "$work/nothing" b2 >/dev/null
        echo "-- a second run while one runs"
        start "$shell" c3 backup "$work/slow.sh" >/dev/null &
        until ctl test -s /run/orva-installer/active/pid; do sleep 0.1; done
        start "$shell" d4 update "$work/quick.sh"
        echo "-- a script that did not arrive whole"
        start "$shell" e5 update "$work/quick.sh" 1
        echo "-- collect while it runs, with another token, after its end"
        control "$shell" orva-collect "$work/nothing" c3
        ctl touch /tmp/release
        wait
        wait_finished
        control "$shell" orva-collect "$work/nothing" d4
        control "$shell" orva-collect "$work/nothing" c3
        echo "-- left in the folder"
        ctl ls -A /run/orva-installer
        echo "-- modes"
        start "$shell" f6 backup "$work/slow.sh" >/dev/null &
        until ctl test -s /run/orva-installer/active/pid; do sleep 0.1; done
        ctl stat -c %a /run/orva-installer /run/orva-installer/active /run/orva-installer/active/script | tr '\n' ' ' |
            sed 's/ $/\n/'
        ctl touch /tmp/release
        wait
        echo "-- an unknown token"
        control "$shell" orva-follow "$work/nothing" zz 0 0
    } >"$out" 2>&1
    under=""
    if diff -u "$work/expected" "$out"; then
        echo "checked: $shell"
    else
        echo "FAIL: the run control under $shell"
        failed=1
    fi
done
"$bed" reset --state "$state" "$name" >/dev/null
[ "$failed" -eq 0 ] && echo "all shells agree"
exit "$failed"
