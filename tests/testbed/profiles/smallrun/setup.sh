#!/usr/bin/env bash
# A healthy gateway of an older release and the MQTT broker, no backups.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
mqtt_broker
gateway '{"version": "1.3.2"}' '{"ok": true, "revision": "rev-bed-2026.11.3"}'
