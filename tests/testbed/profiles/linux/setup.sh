#!/usr/bin/env bash
# A Linux host that is no Wiren Board: its own os-release, no release file of the controller, no MQTT,
# and no default route, so the probe takes the LAN address from `hostname -I`.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
# /etc/os-release of the copy is a link into the machine's /usr: replace the link, never write through it.
rm -f /etc/os-release
printf '%s\n' 'PRETTY_NAME="Ubuntu 22.04.4 LTS"' 'NAME="Ubuntu"' 'VERSION_ID="22.04"' 'ID=ubuntu' >/etc/os-release
# The network namespace outlives a reset: the route may be gone already.
if [ -n "$(ip route show default)" ]; then ip route del default; fi
