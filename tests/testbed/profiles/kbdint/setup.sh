#!/usr/bin/env bash
# A fresh Wiren Board whose sshd logs in through PAM by keyboard-interactive only.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
wiren_board
mqtt_broker
pam_login
