#!/bin/sh
# Read-only probe of a controller. Prints the marker line, the backup lines and sixteen KEY=VALUE
# lines. It changes nothing and never stops early: each failing command leaves its default.
# What the shell's start files printed without a line end (a terminal title) ends before the report.
echo
set -u

CR=$(printf '\r')
NL='
'
# The Unicode bidirectional controls in UTF-8: U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069.
BIDI=$(printf '\330\234\342\200\216\342\200\217\342\200\252\342\200\253\342\200\254\342\200\255\342\200\256\342\201\246\342\201\247\342\201\250\342\201\251')

echo "ORVA_PROBE=1"

# Passes on the first KiB of its input: a value far longer than any real one must not fill the
# report (the desktop keeps 256 characters of a value).
first_kib() {
    head -c 1024
}

# Prints what follows KEY= on the first line of FILE that starts with KEY=, without quotes and CRs.
value_from_file() {
    [ -r "$1" ] || return 0
    sed -n "s/^$2=//p" "$1" 2>/dev/null | head -1 | tr -d '"\r' | first_kib
}

# Whether an archive name can stand in a backup line: printable UTF-8 without "|", the line's field
# separator, and without bidirectional controls. Any other name would reach the desktop as another
# name (or as lines of its own) and a restore would ask for another archive.
listable_name() {
    case $1 in *'|'* | *"$NL"* | *"$CR"*) return 1 ;; esac
    printf '%s\n' "$1" | LC_ALL=C.UTF-8 grep -qx '[[:print:]]*' 2>/dev/null &&
        ! printf '%s\n' "$1" | LC_ALL=C.UTF-8 grep -q "[$BIDI]" 2>/dev/null
}

# Prints NAME|MTIME|SIZE of one archive as a backup line.
backup_line() {
    mtime=$(stat -c %Y "$1" 2>/dev/null) || mtime=0
    size=$(stat -c %s "$1" 2>/dev/null) || size=0
    printf 'backup_item=%s|%s|%s\n' "${1##*/}" "${mtime:-0}" "${size:-0}"
}

HOST_NAME=$(hostname 2>/dev/null)

WB_VERSION=$(value_from_file /etc/wb-release VERSION)
[ -n "$WB_VERSION" ] || WB_VERSION=$(value_from_file /etc/os-release VERSION_ID)

WB_MODEL=$(value_from_file /etc/wb-release PRODUCT)
[ -n "$WB_MODEL" ] || WB_MODEL=$(value_from_file /etc/os-release PRETTY_NAME)

SERIAL=$(printf '%s\n' "$HOST_NAME" | sed -n 's/.*-\([A-Za-z0-9][A-Za-z0-9]*\)$/\1/p' 2>/dev/null)
[ -n "$SERIAL" ] || SERIAL="Не определён"

IS_WB=0
if [ -r /etc/wb-release ] || printf '%s %s\n' "$WB_MODEL" "$HOST_NAME" | grep -qi 'wirenboard' 2>/dev/null; then
    IS_WB=1
fi

GATEWAY_INSTALLED=0
if [ -d /opt/orva-gateway ] || [ -f /etc/systemd/system/orva-gateway.service ]; then
    GATEWAY_INSTALLED=1
fi

GATEWAY_ACTIVE=0
systemctl is-active --quiet orva-gateway 2>/dev/null && GATEWAY_ACTIVE=1

GATEWAY_VERSION="Не установлена"
if [ -r /opt/orva-gateway/VERSION ]; then
    GATEWAY_VERSION=$(sed -n 's/.*"version"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' /opt/orva-gateway/VERSION 2>/dev/null | head -1 | first_kib)
    [ -n "$GATEWAY_VERSION" ] || GATEWAY_VERSION="Не определена"
fi

GATEWAY_HEALTHY=0
GATEWAY_REVISION=""
HEALTH=$(curl -s --max-time 4 http://127.0.0.1:8088/api/health 2>/dev/null)
if [ -n "$HEALTH" ]; then
    case "$HEALTH" in
        *'"ok": true'* | *'"ok":true'*) GATEWAY_HEALTHY=1 ;;
    esac
    GATEWAY_REVISION=$(printf '%s\n' "$HEALTH" | sed -n 's/.*"revision"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' 2>/dev/null | head -1 | first_kib)
fi

MQTT_ACTIVE=0
systemctl is-active --quiet mosquitto 2>/dev/null && MQTT_ACTIVE=1

SPRUT_FOUND=0
if systemctl list-units --all 2>/dev/null | grep -qi 'sprut' 2>/dev/null ||
    pgrep -f '[Ss]prut[Hh]ub' >/dev/null 2>&1; then
    SPRUT_FOUND=1
fi

BACKUP_COUNT=0
BACKUP_LATEST=""
BACKUP_SKIPPED=0
if [ -d /root/orva-backups ]; then
    BACKUP_COUNT=$(find /root/orva-backups -maxdepth 1 -name '*.tgz' -size +1k -exec printf x \; 2>/dev/null | wc -c | tr -d ' ')
    for path in /root/orva-backups/*.tgz; do
        [ -e "$path" ] && ! listable_name "${path##*/}" && BACKUP_SKIPPED=$((BACKUP_SKIPPED + 1))
    done
    # Listable names hold no line break or "|", so the MTIME|PATH lines sort safely, newest first.
    LISTED=$(for path in /root/orva-backups/*.tgz; do
        [ -e "$path" ] && listable_name "${path##*/}" && printf '%s|%s\n' "$(stat -c %Y "$path" 2>/dev/null || echo 0)" "$path"
    done | sort -t '|' -k 1,1nr | head -20 | cut -d '|' -f 2-)
    if [ -n "$LISTED" ]; then
        NEWEST=$(printf '%s\n' "$LISTED" | head -1)
        BACKUP_LATEST=${NEWEST##*/}
        printf '%s\n' "$LISTED" | while IFS= read -r path; do
            backup_line "$path"
        done
    fi
fi
if [ -s /root/orva-gateway-before-remove.tgz ]; then
    backup_line /root/orva-gateway-before-remove.tgz
    BACKUP_COUNT=$((${BACKUP_COUNT:-0} + 1))
fi
# Only when archives were left out of the list, so that the desktop can say how many.
[ "$BACKUP_SKIPPED" -eq 0 ] || echo "backup_skipped=$BACKUP_SKIPPED"

FREE_DISK=$(df -h / 2>/dev/null | awk 'NR == 2 { print $4 }')

# The word after "src": its place on the line depends on whether the route has a gateway.
LAN_IP=$(ip route get 1.1.1.1 2>/dev/null | awk 'NR == 1 { for (i = 1; i < NF; i++) if ($i == "src") { print $(i + 1); exit } }')
if [ -z "$LAN_IP" ]; then
    LAN_IP=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -v -e '^192\.168\.42\.' -e '^$' | head -1)
fi

printf '%s\n' \
    "is_wb=$IS_WB" \
    "hostname=$HOST_NAME" \
    "model=$WB_MODEL" \
    "serial=$SERIAL" \
    "wb_version=$WB_VERSION" \
    "gateway_installed=$GATEWAY_INSTALLED" \
    "gateway_active=$GATEWAY_ACTIVE" \
    "gateway_healthy=$GATEWAY_HEALTHY" \
    "gateway_version=$GATEWAY_VERSION" \
    "gateway_revision=$GATEWAY_REVISION" \
    "mqtt_active=$MQTT_ACTIVE" \
    "sprut_found=$SPRUT_FOUND" \
    "backup_count=$BACKUP_COUNT" \
    "backup_latest=$BACKUP_LATEST" \
    "free_disk=$FREE_DISK" \
    "lan_ip=$LAN_IP"
