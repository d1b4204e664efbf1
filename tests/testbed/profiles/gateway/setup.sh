#!/usr/bin/env bash
# A healthy gateway of an older release with four backups (one name with a space), MQTT and a SprutHub unit.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
mqtt_broker
add_unit spruthub "SprutHub"
systemctl start spruthub
gateway '{"version": "1.3.2"}' '{"ok": true, "revision": "rev-bed-2026.11.3"}'
backup_archive /root/orva-backups/orva-gateway-before-install-20261101-100000.tgz 1793527200 big
backup_archive "/root/orva-backups/old copy.tgz" 1794000000 big
backup_archive /root/orva-backups/orva-gateway-manual-20261120-183000.tgz 1795199400 big
backup_archive /root/orva-backups/orva-gateway-before-update-20261201-090000.tgz 1796115600 big
