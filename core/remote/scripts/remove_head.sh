#!/bin/sh
# Removal, first half: keeps an archive of the gateway outside the backup folder (the official
# installer's --uninstall may delete that folder), then writes the installer text that follows into
# a temporary file through a quoted here-document, so nothing in it is expanded. The file is made by
# mktemp (a new name, mode 600): no other user of the controller can have it ready beforehand.
set -eu

echo "ORVA_STEP=controller"
if [ -d /opt/orva-gateway ]; then
    echo "ORVA_STEP=backup"
    mkdir -p /root/orva-backups
    KEEP=/root/orva-gateway-before-remove.tgz
    tar --ignore-failed-read -czf "$KEEP.partial" -C /opt orva-gateway
    test -s "$KEEP.partial"
    mv -f "$KEEP.partial" "$KEEP"
    echo "ORVA_BACKUP=$KEEP"
fi

echo "ORVA_STEP=remove"
INSTALLER=$(mktemp /tmp/orva-installer-from-app.XXXXXX)
echo "ORVA_INSTALLER_FILE=$INSTALLER"
cat > "$INSTALLER" <<'ORVA_INSTALL_SCRIPT'
