#!/usr/bin/env bash
# A fresh Wiren Board with a long message of the day, shown by sshd and by PAM.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
wiren_board
mqtt_broker
pam_login
rm -f /etc/motd
for line in $(seq 1 400); do printf "%03d The programs included with the Wiren Board system are free software.\n" "$line"; done >/etc/motd
