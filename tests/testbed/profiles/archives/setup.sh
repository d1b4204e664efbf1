#!/usr/bin/env bash
# 25 archives with distinct times, three of them under 1 KiB, and the before-removal archive beside the
# folder; a healthy gateway whose health answer has no space after the colon; a SprutHub process, no MQTT.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
gateway '{"name": "orva-gateway", "version": "1.2.0"}' '{"ok":true,"revision":"rev-bed-2026.10.7"}'
for i in $(seq 1 25); do
    kind=big
    case $i in 3 | 11 | 24) kind=tiny ;; esac
    backup_archive "$(printf '/root/orva-backups/orva-gateway-manual-202611%02d-120000.tgz' "$i")" $((1793534400 + i * 86400)) "$kind"
done
backup_archive /root/orva-gateway-before-remove.tgz 1790000000 big
cp /bin/sleep /run/orva-bed/SprutHub
setsid /run/orva-bed/SprutHub infinity </dev/null >/dev/null 2>&1 &
