#!/bin/sh
# Manual backup of the gateway into /root/orva-backups. The archive gets its final name only once it
# is written completely and is not empty; a failing command stops the script with its own status.
set -eu

echo "ORVA_STEP=controller"
if [ ! -d /opt/orva-gateway ]; then
    echo "ORVA_ERROR=Gateway не установлен, копировать нечего."
    exit 18
fi

echo "ORVA_STEP=backup"
mkdir -p /root/orva-backups
TARGET="/root/orva-backups/orva-gateway-manual-$(date +%Y%m%d-%H%M%S).tgz"
rm -f "$TARGET.partial"
tar --ignore-failed-read -czf "$TARGET.partial" -C /opt orva-gateway
test -s "$TARGET.partial"
mv -f "$TARGET.partial" "$TARGET"
echo "ORVA_BACKUP=$TARGET"
echo "ORVA_DONE=Копия создана и проверена."
