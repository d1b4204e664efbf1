#!/usr/bin/env bash
# A fresh Wiren Board with its own sshd settings, logging in through PAM.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
wiren_board
mqtt_broker
pam_login
