# What the profiles' setup.sh share: sourced by them inside the controller's namespaces, where /etc is the
# controller's private copy and /opt, /root, /run are its own tmpfs (see ../README.md, "Profiles").
# shellcheck shell=bash

set -euo pipefail

# The gateway's health server, where the systemctl shim starts it from.
mkdir -p /run/orva-bed
cp "$BED_SOURCE_DIR/health/health_server.py" /run/orva-bed/health_server.py

# A service unit file, so the shim knows the unit. It replaces a link of the /etc copy, never writes
# through it.
add_unit() {
    local name=$1 description=$2
    rm -f "/etc/systemd/system/$name.service"
    printf '[Unit]\nDescription=%s\n\n[Service]\nExecStart=/usr/bin/%s\n\n[Install]\nWantedBy=multi-user.target\n' \
        "$description" "$name" >"/etc/systemd/system/$name.service"
}

# The MQTT broker of a Wiren Board, running.
mqtt_broker() {
    add_unit mosquitto "Mosquitto MQTT Broker"
    systemctl start mosquitto
}

# The gateway as the substitute installer puts it in place, then made to look like an older release:
# VERSION holds VERSION_TEXT, the health endpoint answers HEALTH_BODY.
gateway() {
    local version_text=$1 health_body=$2
    sh "$BED_SOURCE_DIR/installer/orva-install.sh" >/dev/null
    printf '%s\n' "$version_text" >/opt/orva-gateway/VERSION
    printf '%s\n' "$health_body" >/opt/orva-gateway/health.json
}

# A backup archive as the installer writes one, with the given modification time (seconds since the epoch).
# "big" archives hold an incompressible file and come out over 1 KiB; "tiny" ones stay well under it.
backup_archive() {
    local path=$1 mtime=$2 kind=$3 tree
    tree=$(mktemp -d)
    mkdir -p "$tree/orva-gateway/config"
    printf '{"version": "1.%s.0"}\n' "$((mtime % 7))" >"$tree/orva-gateway/VERSION"
    printf '{"ok": true, "revision": "rev-archived-%s"}\n' "$mtime" >"$tree/orva-gateway/health.json"
    if [ "$kind" = big ]; then head -c 4096 /dev/urandom >"$tree/orva-gateway/config/home.db"; fi
    mkdir -p "$(dirname "$path")"
    tar -czf "$path" -C "$tree" orva-gateway
    touch -d "@$mtime" "$path"
    rm -rf "$tree"
}

# The release file of a Wiren Board, as a fresh controller has it.
wiren_board() {
    rm -f /etc/wb-release
    printf '%s\n' '# Wiren Board firmware release' 'PRODUCT="Wiren Board 7.4"' 'VERSION=2024.07.1' 'SUITE=stable' \
        'TARGET=wb7/bullseye' >/etc/wb-release
}

# sshd logs in through PAM (the profile's sshd_config says UsePAM yes) with the bed's PAM stack.
pam_login() {
    rm -f /etc/pam.d/sshd
    cp "$BED_SOURCE_DIR/pam/sshd" /etc/pam.d/sshd
}
