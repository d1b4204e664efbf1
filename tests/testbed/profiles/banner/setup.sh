#!/usr/bin/env bash
# A fresh Wiren Board that shows a 10 KB banner before the log-in.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
wiren_board
mqtt_broker
rm -f /etc/orva-banner
# 80 lines of 128 bytes.
for line in $(seq 1 80); do printf "%03d %-123s\n" "$line" "This controller belongs to you: everything done here is recorded."; done >/etc/orva-banner
