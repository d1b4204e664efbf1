#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through ctest. Tests that need the test bed
# (root, network namespaces) are reported as skipped with the reason when run without root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVA_BUILD_DIR:-$top/build}
"$top/tools/setup.sh" --tests
"$top/tools/build.sh"
cd "$build"
ctest --output-on-failure --timeout 600 "$@"
