#!/usr/bin/env bash
# A Wiren Board without the gateway: the MQTT broker runs.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
mqtt_broker
