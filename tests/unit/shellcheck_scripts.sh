#!/bin/sh
# Lints every shell script that runs on a controller, in the test bed's controllers, and the bed's own.
# The two halves of the remove wrapper are linted joined around a stand-in installer, as they run.
#
# Usage: sh shellcheck_scripts.sh SOURCE_DIR
set -eu
top=$(cd "$1" && pwd)
cd "$top"
command -v shellcheck >/dev/null || { echo "shellcheck is not installed (tools/setup.sh)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts=$top/core/remote/scripts
{
    cat "$scripts/remove_head.sh"
    echo 'echo "ORVA stand-in installer"'
    cat "$scripts/remove_tail.sh"
} >"$work/remove_wrapper.sh"

# The run's record goes before the run control and the probe's report of a run, as they are sent.
cat "$scripts/run_record.sh" "$scripts/run_control.sh" >"$work/run_control.sh"
cat "$scripts/probe.sh" "$scripts/run_record.sh" "$scripts/probe_run.sh" >"$work/probe_with_run.sh"
cat "$scripts/run_record.sh" "$scripts/run_look.sh" >"$work/run_look.sh"

status=0
shellcheck -s sh "$scripts/probe.sh" "$scripts/backup.sh" "$work/remove_wrapper.sh" "$work/run_control.sh" \
    "$work/probe_with_run.sh" "$work/run_look.sh" || status=1
# The bed's own scripts and the shell tests name their shell in their first line.
for file in "$top"/tests/testbed/shims/* "$top"/tests/testbed/installer/*.sh \
    "$top"/tests/testbed/health/*.sh "$top"/tests/testbed/profiles/*/setup.sh \
    "$top"/tests/unit/shellcheck_scripts.sh "$top"/tests/integration/scripts_under_shells.sh \
    "$top"/tests/integration/run_control_under_shells.sh "$top"/tests/integration/probe_against_earlier.sh \
    "$top"/tests/integration/run_look_under_shells.sh \
    "$top"/tests/integration/fixtures/earlier_probe.sh \
    "$top"/tests/support/private_mounts.sh; do
    [ -f "$file" ] || continue
    shellcheck -x "$file" || status=1
done
# The bed's own scripts from its folder: the paths their source lines name are relative to it.
(cd "$top/tests/testbed" && shellcheck -x bed lib/*.sh selftest.sh) || status=1
[ "$status" -eq 0 ] && echo "shellcheck: all scripts clean"
exit "$status"
