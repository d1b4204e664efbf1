#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through ctest. Tests that need the test bed
# (root, network namespaces) are reported as skipped with the reason when run without root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVA_BUILD_DIR:-$top/build}
"$top/tools/setup.sh" --tests
"$top/tools/build.sh"
cd "$build"
# Most tests spend their time waiting on peers (time-outs, a link cut for seconds, a controller's
# shell), not on a core: half as many again run at once as there are cores. More would starve the
# tests that time what a peer does (a scan's probe window, a run's clock) on a machine of two cores.
# Six at the most: what the bed tests need most is new processes, which a virtual machine starts at
# about the same rate whatever its cores (three tests at once on two cores ran the whole suite about as
# fast as twelve on eight, and each test four times faster).
jobs=$(($(nproc) * 3 / 2))
[ "$jobs" -ge 2 ] || jobs=2
[ "$jobs" -le 6 ] || jobs=6
status=0
ctest --output-on-failure --timeout 600 --parallel "$jobs" --output-junit ctest-results.xml "$@" || status=$?
# The ten slowest tests, from ctest's own record of this run.
if [ -f ctest-results.xml ]; then
    echo "The ten slowest tests:"
    sed -n 's/.*<testcase name="\([^"]*\)".*time="\([0-9.]*\)".*/\2 \1/p' ctest-results.xml |
        sort -rn | head -n 10 | awk '{ printf "  %7.1f s  %s\n", $1, $2 }'
fi
exit "$status"
