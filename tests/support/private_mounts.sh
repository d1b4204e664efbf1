#!/bin/sh
# Runs a test in a mount namespace of its own, where it may mount small file systems without touching
# the machine's: they vanish with the namespace when the test ends. Needs root; without it the test
# is reported as skipped (77).
#
# Usage: sh private_mounts.sh PROGRAM [ARGUMENTS...]
set -eu
if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "needs root for a mount namespace of its own: skipped"
    exit 77
fi
exec unshare --mount --propagation private -- "$@"
