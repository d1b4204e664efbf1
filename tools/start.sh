#!/usr/bin/env bash
# Installs what is missing, builds and starts ORVA Installer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh"
exec "${ORVA_BUILD_DIR:-$top/build}/host/orva_installer"
