#!/usr/bin/env bash
# A fresh Wiren Board; what is special is in sshd_config and profile.env.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
wiren_board
mqtt_broker

