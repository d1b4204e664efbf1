#!/usr/bin/env bash
# A fresh Wiren Board whose root has a chatty .bashrc (written by the profile's content).
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
wiren_board
mqtt_broker

