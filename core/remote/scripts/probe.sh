#!/bin/sh
# Read-only probe of a controller. Prints the marker line, the backup lines and sixteen KEY=VALUE
# lines. It changes nothing and never stops early: each failing command leaves its default.
# Each program it starts costs a controller's small CPU milliseconds, so it starts the same few whatever
# the controller holds: the backup folder is listed, filtered and sorted by one pass each.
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
    LC_ALL=C sed -n "/^$2=/{s///;s/[\"$CR]//g;p;q;}" "$1" 2>/dev/null | first_kib
}

# Passes on the lines that are printable UTF-8 without bidirectional controls; succeeds when it passed
# one on.
printable_lines() {
    LC_ALL=C.UTF-8 grep -x '[[:print:]]*' 2>/dev/null | LC_ALL=C.UTF-8 grep -v "[$BIDI]" 2>/dev/null
}

# Whether an archive name can stand in a backup line: printable UTF-8 without "|", the line's field
# separator, and without bidirectional controls. Any other name would reach the desktop as another
# name (or as lines of its own) and a restore would ask for another archive.
listable_name() {
    case $1 in *'|'* | *"$NL"* | *"$CR"*) return 1 ;; esac
    printf '%s\n' "$1" | printable_lines >/dev/null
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

# One systemctl for every question about units: it is the slowest program on a controller. A unit that
# is not loaded is not active, so the states of the loaded ones answer as `systemctl is-active` would
# (active, reloading or refreshing). The unit is the first word of its line, or the second after the mark
# of a failed one.
UNITS=$(systemctl list-units --all 2>/dev/null)
ACTIVE=$(printf '%s\n' "$UNITS" | awk '
    { unit = $1; state = $3 }
    unit !~ /\./ { unit = $2; state = $4 }
    state == "active" || state == "reloading" || state == "refreshing" { active[unit] = 1 }
    END { print (active["orva-gateway.service"] ? 1 : 0) (active["mosquitto.service"] ? 1 : 0) }' 2>/dev/null)

GATEWAY_ACTIVE=0
case $ACTIVE in 1?) GATEWAY_ACTIVE=1 ;; esac

GATEWAY_VERSION="Не установлена"
if [ -r /opt/orva-gateway/VERSION ]; then
    GATEWAY_VERSION=$(sed -n '/.*"version"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/{s//\1/;p;q;}' /opt/orva-gateway/VERSION 2>/dev/null | first_kib)
    [ -n "$GATEWAY_VERSION" ] || GATEWAY_VERSION="Не определена"
fi

GATEWAY_HEALTHY=0
GATEWAY_REVISION=""
HEALTH=$(curl -s --max-time 4 http://127.0.0.1:8088/api/health 2>/dev/null)
if [ -n "$HEALTH" ]; then
    case "$HEALTH" in
        *'"ok": true'* | *'"ok":true'*) GATEWAY_HEALTHY=1 ;;
    esac
    GATEWAY_REVISION=$(printf '%s\n' "$HEALTH" | sed -n '/.*"revision"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/{s//\1/;p;q;}' 2>/dev/null | first_kib)
fi

MQTT_ACTIVE=0
case $ACTIVE in ?1) MQTT_ACTIVE=1 ;; esac

SPRUT_FOUND=0
case $UNITS in
    *[Ss][Pp][Rr][Uu][Tt]*) SPRUT_FOUND=1 ;;
    *) pgrep -f '[Ss]prut[Hh]ub' >/dev/null 2>&1 && SPRUT_FOUND=1 ;;
esac

BACKUP_COUNT=0
BACKUP_LATEST=""
BACKUP_SKIPPED=0
if [ -d /root/orva-backups ]; then
    # An x for each archive over 1 KiB, from one printf for them all.
    BACKUP_COUNT=$(find /root/orva-backups -maxdepth 1 -name '*.tgz' -size +1k -exec printf '%.0sx' {} + 2>/dev/null | wc -c | tr -d ' ')
    ARCHIVES=0
    for path in /root/orva-backups/*.tgz; do
        [ -e "$path" ] && ARCHIVES=$((ARCHIVES + 1))
    done
    # MTIME|PATH|SIZE of every archive whose name a backup line can carry, from one stat for them all.
    # A name with a line feed or a "|" never reaches it: its line would not be one archive's.
    LISTABLE=$(for path in /root/orva-backups/*.tgz; do
        [ -e "$path" ] || continue
        case $path in *'|'* | *"$NL"*) ;; *) printf '%s\0' "$path" ;; esac
    done | xargs -0 -r stat -c '%Y|%n|%s' 2>/dev/null | printable_lines)
    # One word per line: the lines hold no line feed and, with globbing off, no pattern.
    set -f
    IFS=$NL
    # shellcheck disable=SC2086
    set -- $LISTABLE
    unset IFS
    set +f
    BACKUP_SKIPPED=$((ARCHIVES - $#))
    if [ -n "$LISTABLE" ]; then
        # Newest first, and archives of the same second in the order of their paths.
        LISTED=$(printf '%s\n' "$LISTABLE" | sort -t '|' -k 1,1nr -k 2,2 | head -n 20)
        while IFS='|' read -r mtime path size; do
            [ -n "$BACKUP_LATEST" ] || BACKUP_LATEST=${path##*/}
            printf 'backup_item=%s|%s|%s\n' "${path##*/}" "$mtime" "$size"
        done <<LISTED_ARCHIVES
$LISTED
LISTED_ARCHIVES
    fi
fi
if [ -s /root/orva-gateway-before-remove.tgz ]; then
    FIELDS=$(stat -c '%Y|%s' /root/orva-gateway-before-remove.tgz 2>/dev/null) || FIELDS='0|0'
    echo "backup_item=orva-gateway-before-remove.tgz|$FIELDS"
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
