#!/bin/sh
# Runs the probe, the manual backup and the remove wrapper on test-bed controllers under dash,
# busybox sh and bash --posix, and fails when any shell gives another output, status or result than dash.
# One removal runs a stand-in installer that reads its standard input: bash reads a script from its
# standard input a byte at a time, so there the installer would take the rest of the wrapper with it.
#
#   scripts_under_shells.sh BED_TOOL SOURCE_DIR [SCRIPT]
# SCRIPT: only the cases of that script (probe, backup or remove), for a run of the three side by side.
# (the bed's state folder comes from `bed run`)
set -eu
bed=$1
top=$2
only=${3:-}
state=${ORVA_BED_STATE:-}
scripts=$top/core/remote/scripts
[ "${ORVA_IN_BED:-}" = 1 ] || { echo "needs the test bed: run through ctest as root"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat "$scripts/remove_head.sh" "$top/tests/testbed/installer/orva-install.sh" "$scripts/remove_tail.sh" >"$work/remove.sh"
printf '%s\n' '# ORVA stand-in installer that reads its standard input' 'cat >/root/swallowed' 'wc -c </root/swallowed' |
    cat "$scripts/remove_head.sh" - "$scripts/remove_tail.sh" >"$work/remove-reading.sh"

ctl() {
    name=$1
    shift
    "$bed" ctl --state "$state" "$name" -- "$@"
}

# One case: resets the controller when asked, runs SCRIPT under SHELL and records the status, the
# output with times and the free space made neutral (the root file system is the machine's own, which
# other work fills and empties meanwhile), and what the controller holds afterwards.
run_case() {
    shell=$1 case=$2 name=$3 script=$4 fresh=$5
    [ "$fresh" = reset ] && "$bed" reset --state "$state" "$name" >/dev/null
    out=$work/$case.$(echo "$shell" | tr -c 'a-z\n' _)
    status=0
    # shellcheck disable=SC2086
    ctl "$name" $shell -s <"$script" >"$out.raw" 2>"$out.err" || status=$?
    {
        echo "status=$status"
        sed 's/[0-9]\{8\}-[0-9]\{6\}/DATE-TIME/g; s/|[0-9]\{10\}|\([0-9]*\)$/|TIME|\1/; s/^free_disk=..*/free_disk=SIZE/
             s/orva-installer-from-app\.[A-Za-z0-9]\{6\}/orva-installer-from-app.XXXXXX/g' "$out.raw"
        echo "-- holds"
        ctl "$name" sh -c 'ls -A /root /root/orva-backups /tmp /opt 2>&1; systemctl is-active orva-gateway' |
            sed 's/[0-9]\{8\}-[0-9]\{6\}/DATE-TIME/g; s/orva-installer-from-app\.[A-Za-z0-9]\{6\}/orva-installer-from-app.XXXXXX/g'
    } >"$out"
    echo "$out"
}

failed=0
for case in "probe gateway probe.sh keep" "probe archives probe.sh keep" "probe linux probe.sh keep" \
    "probe stopped probe.sh keep" "backup gateway backup.sh reset" "backup factory backup.sh reset" \
    "backup unhealthy backup.sh reset" "remove gateway REMOVE reset" "remove factory REMOVE reset" \
    "remove-reading factory REMOVE_READING reset"; do
    # shellcheck disable=SC2086
    set -- $case
    [ -z "$only" ] || [ "${1%%-*}" = "$only" ] || continue
    script=$scripts/$3
    [ "$3" = REMOVE ] && script=$work/remove.sh
    [ "$3" = REMOVE_READING ] && script=$work/remove-reading.sh
    reference=""
    for shell in dash "busybox sh" "bash --posix"; do
        result=$(run_case "$shell" "$1-$2" "$2" "$script" "$4")
        if [ -z "$reference" ]; then
            reference=$result
        elif ! diff -u "$reference" "$result"; then
            echo "FAIL: $1 on $2 differs under $shell"
            failed=1
        fi
    done
    echo "checked: $1 on $2 ($(head -n 1 "$reference"))"
done
# The controllers are left as their profiles make them.
for name in gateway unhealthy factory; do "$bed" reset --state "$state" "$name" >/dev/null; done
[ "$failed" -eq 0 ] && echo "all shells agree"
exit "$failed"
