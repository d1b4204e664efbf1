#!/bin/sh
# The probe's report is byte for byte the earlier probe's (fixtures/earlier_probe.sh, whose cost grew with
# the archives), and the programs the probe starts do not grow with the archives. Both probes run as the
# program sends them, side by side on the same files of test-bed controllers under dash, busybox sh and
# bash --posix: every profile as it is, a backup folder with no, 1, 25 and 1,000 archives, one of hostile
# names, a run whose report names an archive; the folders also with busybox's tools before the bed's.
#
#   probe_against_earlier.sh BED_TOOL SOURCE_DIR [CASES]
# CASES: only the profiles as they are (profiles), the backup folders and the programs' count (folders)
# or the runs (runs), for a run of the three side by side. (the bed's state folder comes from `bed run`)
set -eu
bed=$1
top=$2
only=${3:-}
state=${ORVA_BED_STATE:-}
scripts=$top/core/remote/scripts
[ "${ORVA_IN_BED:-}" = 1 ] || { echo "needs the test bed: run through ctest as root"; exit 77; }

work=$(mktemp -d)
# The controllers this test changed are left as their profiles make them, whatever happened.
trap 'for name in archives factory; do "$bed" reset --state "$state" "$name" >/dev/null; done; rm -rf "$work"' EXIT
cat "$scripts/probe.sh" "$scripts/run_record.sh" "$scripts/probe_run.sh" >"$work/probe"
cat "$top/tests/integration/fixtures/earlier_probe.sh" "$scripts/run_record.sh" "$scripts/probe_run.sh" \
    >"$work/earlier"
# Busybox's applets for every tool of the probe that busybox has, put first on the PATH.
busybox_tools="awk cut df find grep head hostname printf sed sort stat tr wc xargs"

ctl() {
    name=$1
    shift
    "$bed" ctl --state "$state" "$name" -- "$@"
}

# Prepares controller NAME for SETUP: as its profile made it (as every test leaves it), a backup folder of
# backup_folder.py, or a finished restore whose record names an archive.
prepare() {
    name=$1 setup=$2
    [ "$setup" = profile ] || "$bed" reset --state "$state" "$name" >/dev/null
    case $setup in
        profile) ;;
        none) ctl "$name" python3 "$top/tests/testbed/lib/backup_folder.py" none ;;
        # An empty folder beside an empty before-removal archive, which is not listed.
        0) ctl "$name" sh -c "python3 '$top/tests/testbed/lib/backup_folder.py' archives 0 &&
               : >/root/orva-gateway-before-remove.tgz" ;;
        # One archive and no before-removal archive.
        1) ctl "$name" sh -c "python3 '$top/tests/testbed/lib/backup_folder.py' archives 1 &&
               rm /root/orva-gateway-before-remove.tgz" ;;
        1000) ctl "$name" python3 "$top/tests/testbed/lib/backup_folder.py" archives 1000 ;;
        hostile) ctl "$name" python3 "$top/tests/testbed/lib/backup_folder.py" hostile ;;
        run:*)
            # shellcheck disable=SC2016
            ctl "$name" sh -c 'mkdir -p /run/orva-installer/active && cd /run/orva-installer/active &&
                read -r up _ </proc/uptime &&
                echo "$(cat /proc/sys/kernel/random/boot_id) ${up%%.*} 900" >claimed &&
                echo 0123456789abcdef0123456789abcdef >token && echo restore >operation &&
                echo 0 >status && printf "$1\n" >backup' sh "${setup#run:}"
            ;;
    esac
    if [ "$tools" = busybox ]; then
        # shellcheck disable=SC2016,SC2086
        ctl "$name" sh -c 'mkdir -p /tmp/busybox-tools && for tool; do ln -sf "$(command -v busybox)" "/tmp/busybox-tools/$tool"; done' \
            sh $busybox_tools
    fi
}

# Runs SCRIPT under SHELL on controller NAME with the tools of the case; prints its status and its report,
# from the marker line on, with the free space and the seconds of a run (its age, how long ago it ended) made neutral (the root file system
# is the machine's own, which other work fills and empties meanwhile).
report() {
    name=$1 script=$2 shell=$3
    prefix=""
    [ "$tools" = busybox ] && prefix=/tmp/busybox-tools:
    status=0
    # shellcheck disable=SC2016,SC2086
    ctl "$name" sh -c 'PATH=$1$PATH && shift && exec "$@" -s' sh "$prefix" $shell <"$script" >"$work/raw" 2>/dev/null ||
        status=$?
    echo "status=$status"
    LC_ALL=C sed -n '/^ORVA_PROBE=1$/,$p' "$work/raw" |
        LC_ALL=C sed 's/^free_disk=..*/free_disk=SIZE/; s/^run_elapsed=[0-9][0-9]*$/run_elapsed=SECONDS/
            s/^run_ended=[0-9][0-9]*$/run_ended=SECONDS/'
}

# The programs the probe starts on controller NAME under dash: successful execve calls of it and of every
# process it starts (strace stops it only at those).
programs() {
    ctl "$1" strace -f --seccomp-bpf -c -e trace=execve -o /tmp/probe.strace dash -s <"$work/probe" >/dev/null 2>&1
    ctl "$1" cat /tmp/probe.strace | awk '$NF == "execve" { print NF == 6 ? $4 - $5 : $4 }'
}

failed=0
# NAME SETUP TOOLS: TOOLS "gnu" are the bed's own, "both" runs the case a second time with busybox's.
# The earlier probe takes minutes over 1,000 archives: that folder is read with the bed's tools only, the
# smaller ones with busybox's too.
for case in "factory profile gnu" "other profile gnu" "gateway profile gnu" "archives profile both" \
    "stopped profile gnu" "unhealthy profile gnu" "linux profile gnu" "oddvalues profile both" \
    "archives none gnu" "archives 0 both" "archives 1 both" "archives 1000 gnu" "archives hostile both" \
    "factory run:my\\040copy.tgz gnu" "factory run:a|b.tgz gnu" "factory run:bidi\\342\\200\\256x.tgz gnu"; do
    # shellcheck disable=SC2086
    set -- $case
    case $2 in profile) cases=profiles ;; run:*) cases=runs ;; *) cases=folders ;; esac
    [ -z "$only" ] || [ "$cases" = "$only" ] || continue
    # The earlier probe under dash is the reference; under the other shells too where names could make
    # shells differ.
    every_shell=no
    case "$1 $2" in "archives hostile" | "oddvalues profile") every_shell=yes ;; esac
    for tools in gnu busybox; do
        [ "$tools" = gnu ] || [ "$3" = both ] || continue
        prepare "$1" "$2"
        report "$1" "$work/earlier" dash >"$work/reference"
        for shell in dash "busybox sh" "bash --posix"; do
            for script in earlier probe; do
                [ "$script" = earlier ] && { [ "$shell" = dash ] || [ "$every_shell" = no ]; } && continue
                report "$1" "$work/$script" "$shell" >"$work/result"
                if ! diff -u "$work/reference" "$work/result"; then
                    printf 'FAIL: %s %s with %s tools: %s under %s reports otherwise than the earlier probe\n' \
                        "$1" "$2" "$tools" "$script" "$shell"
                    failed=1
                fi
            done
        done
        printf 'checked: %s %s with %s tools (%s backup lines)\n' "$1" "$2" "$tools" \
            "$(grep -c '^backup_item=' "$work/reference")"
    done
done

# The same programs for 25 archives as for 1,000 (none per archive), and never more than 40.
if [ -z "$only" ] || [ "$only" = folders ]; then
    tools=gnu
    prepare archives 0
    none=$(programs archives)
    "$bed" reset --state "$state" archives >/dev/null
    some=$(programs archives)
    prepare archives 1000
    many=$(programs archives)
    echo "programs started by the probe: $none with no archive, $some with 25, $many with 1,000"
    if [ "$some" != "$many" ] || [ "$none" -gt 40 ] || [ "$many" -gt 40 ]; then
        echo "FAIL: the probe's programs grow with the archives or exceed 40"
        failed=1
    fi
fi
[ "$failed" -eq 0 ] && echo "the probe reports as the earlier one did"
exit "$failed"
