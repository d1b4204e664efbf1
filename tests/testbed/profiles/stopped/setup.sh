#!/usr/bin/env bash
# The gateway installed and stopped; its VERSION file holds no version. MQTT runs.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
mqtt_broker
gateway '{"build": 41}' '{"ok": true, "revision": "rev-bed-2026.09.1"}'
systemctl stop orva-gateway
