#!/usr/bin/env bash
# Every session of this controller runs flood.sh, whatever command the client asked for.
set -euo pipefail
mkdir -p /run/orva-bed
echo "ForceCommand /bin/sh $BED_PROFILE_DIR/flood.sh" >>"$BED_CONTROLLER_DIR/sshd_config"
