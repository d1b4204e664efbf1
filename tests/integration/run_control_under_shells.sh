#!/bin/sh
# Runs the run control script and the probe's report of a run on a test-bed controller under dash,
# busybox sh and bash --posix, and fails when any shell prints other frames than the ones expected:
# a run followed from its start and from an offset, a second run refused, a script that did not arrive
# whole never started, a finished run collected and one left for the probe, the modes of its files and
# the places of its PID and status taken before it starts, an output of many times the run's bound kept
# to its start and its end, a start refused on a full disk, a record whose numbers do not read, two
# starts at once, followers whose input ends or falls silent.
#
#   run_control_under_shells.sh BED_TOOL SOURCE_DIR [SHELL]
# SHELL: only that one of the three ("dash", "busybox sh", "bash --posix"), for a run of the shells side
# by side. (the bed's state folder comes from `bed run`)
set -eu
bed=$1
top=$2
only=${3:-}
state=${ORVA_BED_STATE:-}
scripts=$top/core/remote/scripts
[ "${ORVA_IN_BED:-}" = 1 ] || { echo "needs the test bed: run through ctest as root"; exit 77; }

work=$(mktemp -d)
out="" under=""
# A step that stopped the script shows what the shell printed up to it.
trap '[ -z "$under" ] || { echo "stopped under $under:"; cat "$out"; }; rm -rf "$work"' EXIT
cat "$scripts/run_record.sh" "$scripts/run_control.sh" >"$work/control.sh"
cat "$scripts/probe.sh" "$scripts/run_record.sh" "$scripts/probe_run.sh" >"$work/probe.sh"
name=factory
active=/run/orva-installer/active

ctl() {
    "$bed" ctl --state "$state" "$name" -- "$@"
}

# The control script under SHELL as COMMAND with the words after it, standard input from the file INPUT
# and then a sign of life every 0.2 s while it runs (the pipe of signs ends with the first one after the
# command); the seconds and sizes that vary made neutral, the H frames that answer signs of life left
# out (how many come depends on the machine's speed), and so is the empty line its output starts with
# (so the frames begin on a line of their own).
control() {
    shell=$1 command=$2 input=$3
    shift 3
    {
        cat "$input"
        while sleep 0.2; do echo; done
    } | {
        # shellcheck disable=SC2086
        ctl $shell -c "$(cat "$work/control.sh")" "$command" "$@"
        # The signs of life end with the first one after the command.
        exec >&-
    } | sed '1{/^$/d;}; /^H$/d; s/^B \([a-z]*\) [0-9][0-9]*$/B \1 T/; s/^X space [0-9][0-9]* [0-9][0-9]*$/X space N F/'
}

# Starts SCRIPT (a file) as run TOKEN of OPERATION; SIZE_CHANGE makes the size it is announced with wrong.
start() {
    shell=$1 token=$2 operation=$3 script=$4 size_change=${5:-0}
    size=$(($(wc -c <"$script") + size_change))
    control "$shell" orva-start "$script" "$token" "$operation" "$size" "$(sha256sum <"$script" | cut -d ' ' -f 1)" 600
}

wait_finished() {
    tries=0
    until ctl test -f "$active/status"; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || { echo "the run did not end"; return 1; }
        sleep 0.1
    done
}

wait_started() {
    tries=0
    until ctl test -e "$active/pid"; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] || { echo "the run did not start"; return 1; }
        sleep 0.1
    done
}

# The frames alone, each O or E frame's bytes taken out, a run of equal frames as one line with its count.
frames() {
    python3 -c '
import sys
data, at, lines = sys.stdin.buffer.read(), 0, []
while at < len(data):
    end = data.index(b"\n", at)
    line = data[at:end].decode()
    at = end + 1
    if line[:1] in ("O", "E"):
        at += int(line.split()[1])
    if lines and lines[-1][1] == line:
        lines[-1][0] += 1
    else:
        lines.append([1, line])
for count, line in lines:
    print(count, line)
'
}

printf "printf 'one\\\\n'; printf 'two\\\\n' >&2; printf 'три'; exit 7\n" >"$work/talk.sh"
# A run that goes on until the test lets it end, however slow the machine is.
printf '%s\n' 'until [ -e /tmp/release ]; do sleep 0.1; done' 'rm -f /tmp/release' >"$work/slow.sh"
echo 'exit 0' >"$work/quick.sh"
# Long enough that two runs started at once would overlap.
echo 'sleep 3' >"$work/brief.sh"
# 40 segments of 256 KiB and 5 bytes more: the controller's /run of 64 MiB keeps 3 at the start and 29
# at the end of a stream, so 9 segments of the middle are left out.
echo 'yes 0123456789abcde | head -c 10485765; echo done >&2' >"$work/flood.sh"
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
-- collect while it runs, with another token, after its end
B backup T
G
C
-- a script that did not arrive whole
X incomplete
-- left in the folder
lock
-- modes, the places of the PID and of the status
700 700 600
bounds claimed operation pid pipe.err pipe.out script status.part token
-- a follower whose input ended
R
-- a follower whose input fell silent, within 12 s
R
yes
-- an unknown token
G
-- ten MiB of output: its start, what was left out, its end
1 R
1 O 262144
1 E 5
2 O 262144
1 L O 2359296
28 O 262144
1 O 5
1 S 0
-- kept of it on the controller
9 MiB at most
-- a record whose start does not read
run_state=broken
R
S -1
-- it gives way to the next start
R
S 0
-- two starts at once, five times
5 B R
-- /run too full for a run
X space N F
run_state=none
EXPECTED

failed=0
for shell in dash "busybox sh" "bash --posix"; do
    [ -z "$only" ] || [ "$shell" = "$only" ] || continue
    "$bed" reset --state "$state" "$name" >/dev/null
    out=$work/$(echo "$shell" | tr -c 'a-z\n' _)
    under=$shell
    {
        echo "-- start: first and last frame"
        # Its output may come in pieces, the last one without a line feed: the frames alone are compared.
        start "$shell" a1 install "$work/talk.sh" | frames | sed -n '1p; $p' | cut -d ' ' -f 2-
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
        wait_started
        start "$shell" d4 update "$work/quick.sh"
        echo "-- collect while it runs, with another token, after its end"
        control "$shell" orva-collect "$work/nothing" c3
        ctl touch /tmp/release
        wait
        wait_finished
        control "$shell" orva-collect "$work/nothing" d4
        control "$shell" orva-collect "$work/nothing" c3
        echo "-- a script that did not arrive whole"
        start "$shell" e5 update "$work/quick.sh" 1
        echo "-- left in the folder"
        ctl ls -A /run/orva-installer
        echo "-- modes, the places of the PID and of the status"
        start "$shell" f6 backup "$work/slow.sh" >/dev/null &
        wait_started
        ctl stat -c %a /run/orva-installer "$active" "$active/script" | tr '\n' ' ' | sed 's/ $/\n/'
        ctl ls "$active" | tr '\n' ' ' | sed 's/ $/\n/'
        echo "-- a follower whose input ended"
        # shellcheck disable=SC2086
        ctl $shell -c "$(cat "$work/control.sh")" orva-follow f6 0 0 </dev/null | sed '1{/^$/d;}'
        echo "-- a follower whose input fell silent, within 12 s"
        # shellcheck disable=SC2086
        sleep 12 | ctl timeout 12 $shell -c "$(cat "$work/control.sh")" orva-follow f6 0 0 >"$work/silent" &&
            ended=yes || ended=no
        sed '1{/^$/d;}' "$work/silent"
        [ "$ended" = no ] || echo yes
        ctl touch /tmp/release
        wait
        echo "-- an unknown token"
        control "$shell" orva-follow "$work/nothing" zz 0 0
        echo "-- ten MiB of output: its start, what was left out, its end"
        start "$shell" g7 update "$work/flood.sh" >/dev/null
        control "$shell" orva-follow "$work/nothing" g7 0 0 | frames
        echo "-- kept of it on the controller"
        kept=$(ctl du -sk "$active" | cut -f 1)
        [ "$kept" -le 9216 ] && echo "9 MiB at most"
        echo "-- a record whose start does not read"
        ctl sh -c "echo 'x 99999999999999999999999 600' >$active/claimed"
        # shellcheck disable=SC2086
        ctl $shell -s <"$work/probe.sh" | grep '^run_state='
        control "$shell" orva-follow "$work/nothing" g7 0 0
        echo "-- it gives way to the next start"
        start "$shell" h8 update "$work/quick.sh"
        echo "-- two starts at once, five times"
        for pair in 1 2 3 4 5; do
            start "$shell" "i$pair" update "$work/brief.sh" >"$work/pair.1" &
            start "$shell" "j$pair" backup "$work/brief.sh" >"$work/pair.2" &
            wait
            cat "$work/pair.1" "$work/pair.2" | grep -e '^R$' -e '^B ' | sed 's/^B .*/B/' | sort | tr '\n' ' ' |
                sed 's/ $/\n/'
        done | uniq -c | sed 's/^ *//'
        echo "-- /run too full for a run"
        # shellcheck disable=SC2016
        ctl sh -c 'free=$(df -Pk /run | awk "NR == 2 { print \$4 }"); head -c $(((free - 512) * 1024)) /dev/zero >/run/fill'
        start "$shell" k9 update "$work/quick.sh"
        # shellcheck disable=SC2086
        ctl $shell -s <"$work/probe.sh" | grep '^run_state='
        ctl rm -f /run/fill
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
