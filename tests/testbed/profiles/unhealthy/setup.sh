#!/usr/bin/env bash
# The gateway runs but is not healthy; it holds more than the tiny /root can take, so archives fail.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
mqtt_broker
gateway '{"version": "1.3.0"}' '{"ok": false, "revision": "rev-bed-2026.08.2"}'
head -c 1048576 /dev/urandom >/opt/orva-gateway/config/home.db
