#!/bin/sh
# ORVA Gateway installer: the test bed's substitute for the maker's official installer. It keeps the
# installer's contract: markers, backups, statuses and a healthy gateway afterwards. See README.md.
#
#   sh orva-install.sh                    install
#   sh orva-install.sh --update           update the installed gateway
#   sh orva-install.sh --restore[=NAME]   return to a backup (the newest one without NAME)
#   sh orva-install.sh --uninstall        remove the gateway (and /root/orva-backups)
#
# Works read by `sh -s` from standard input as well as from a file: nothing in it reads standard input.
set -eu

VERSION=1.4.0
# The same text as installer/REVISION, which the maker server reports as the cloud revision.
REVISION=rev-bed-2026.12.1

GATEWAY=/opt/orva-gateway
UNIT=/etc/systemd/system/orva-gateway.service
BACKUPS=/root/orva-backups
KEEP=/root/orva-gateway-before-remove.tgz
SWITCHES=/run/orva-bed

# Every failure ends with an ORVA_ERROR line, also one that set -e stops the script for.
reported=0
fail() {
    reported=1
    printf 'ORVA_ERROR=%s\n' "$1"
    exit 1
}
on_exit() {
    status=$?
    if [ "$status" -ne 0 ] && [ "$reported" -eq 0 ]; then
        printf 'ORVA_ERROR=%s\n' "Установщик прервался (код $status)."
    fi
}
trap on_exit EXIT

# The ways a test makes this run slow, fail or end without a marker (files made through `bed ctl`).
obey_test_switches() {
    if [ -f "$SWITCHES/installer-sleep" ]; then
        sleep "$(cat "$SWITCHES/installer-sleep")"
    fi
    if [ -f "$SWITCHES/installer-ticks" ]; then
        # The file may lack a final line feed, on which read fails after reading.
        read -r ticks pause <"$SWITCHES/installer-ticks" || true
        tick=1
        while [ "$tick" -le "$ticks" ]; do
            echo "tick $tick из $ticks — установщик работает"
            echo "tock $tick" >&2
            sleep "$pause"
            tick=$((tick + 1))
        done
    fi
    if [ -f "$SWITCHES/installer-flood" ]; then
        # BYTES of one line over and over on standard output, as fast as it can.
        read -r bytes <"$SWITCHES/installer-flood" || true
        yes 'flood flood flood flood flood flood flood flood flood flood flood' | head -c "$bytes"
    fi
    if [ -f "$SWITCHES/installer-print" ]; then
        cat "$SWITCHES/installer-print"
    fi
    if [ -f "$SWITCHES/installer-fail" ]; then
        fail "$(cat "$SWITCHES/installer-fail")"
    fi
    if [ -f "$SWITCHES/installer-exit" ]; then
        reported=1
        exit "$(cat "$SWITCHES/installer-exit")"
    fi
}

# Archives the gateway into the backup folder as orva-gateway-KIND-DATE-TIME.tgz.
backup_gateway() {
    echo "ORVA_STEP=backup"
    mkdir -p "$BACKUPS"
    target=$BACKUPS/orva-gateway-$1-$(date +%Y%m%d-%H%M%S).tgz
    # Names go to the second: two backups in one second would otherwise replace the first one.
    while [ -e "$target" ]; do
        sleep 1
        target=$BACKUPS/orva-gateway-$1-$(date +%Y%m%d-%H%M%S).tgz
    done
    if ! tar --ignore-failed-read -czf "$target.partial" -C /opt orva-gateway || ! [ -s "$target.partial" ]; then
        rm -f "$target.partial"
        fail "Не удалось сохранить резервную копию в $BACKUPS."
    fi
    mv -f "$target.partial" "$target"
    echo "ORVA_BACKUP=$target"
}

health_body() {
    ok=true
    if [ -f "$SWITCHES/installer-unhealthy" ]; then ok=false; fi
    printf '{"ok": %s, "revision": "%s"}\n' "$ok" "$1"
}

# A new file in place of whatever stood there: on the test bed /etc is a copy whose links may lead out of it.
write_unit() {
    mkdir -p "$(dirname "$UNIT")"
    rm -f "$UNIT"
    cat >"$UNIT" <<'UNIT'
[Unit]
Description=ORVA Gateway
After=network-online.target mosquitto.service

[Service]
ExecStart=/opt/orva-gateway/bin/orva-gateway
Restart=always

[Install]
WantedBy=multi-user.target
UNIT
}

start_gateway() {
    write_unit
    systemctl daemon-reload
    systemctl enable orva-gateway
    systemctl restart orva-gateway
}

stop_gateway() {
    systemctl stop orva-gateway 2>/dev/null || true
}

# Puts a new gateway in place; the home's configuration of an earlier one is kept.
put_new_gateway() {
    stop_gateway
    rm -rf "$GATEWAY.new"
    mkdir -p "$GATEWAY.new/bin" "$GATEWAY.new/config"
    if [ -d "$GATEWAY/config" ]; then
        cp -a "$GATEWAY/config/." "$GATEWAY.new/config/"
    else
        printf '{"rooms": [], "devices": []}\n' >"$GATEWAY.new/config/home.json"
    fi
    printf '{"version": "%s"}\n' "$VERSION" >"$GATEWAY.new/VERSION"
    health_body "$REVISION" >"$GATEWAY.new/health.json"
    printf '#!/bin/sh\n# ORVA Gateway %s\nexec sleep infinity\n' "$VERSION" >"$GATEWAY.new/bin/orva-gateway"
    chmod 755 "$GATEWAY.new/bin/orva-gateway"
    rm -rf "$GATEWAY"
    mv "$GATEWAY.new" "$GATEWAY"
    start_gateway
}

install() {
    if [ -d "$GATEWAY" ]; then backup_gateway before-install; fi
    echo "ORVA_STEP=install"
    obey_test_switches
    put_new_gateway
    echo "ORVA Gateway $VERSION установлен."
}

update() {
    [ -d "$GATEWAY" ] || fail "ORVA Gateway не установлен — обновлять нечего."
    backup_gateway before-update
    echo "ORVA_STEP=update"
    obey_test_switches
    put_new_gateway
    echo "ORVA Gateway обновлён до $VERSION."
}

# The archive a restore returns to: NAME in the backup folder or the before-removal archive; without
# NAME the newest archive of the backup folder, else the before-removal one.
restore_source() {
    if [ -z "$1" ]; then
        # shellcheck disable=SC2012
        newest=$(ls -t "$BACKUPS"/*.tgz 2>/dev/null | head -n 1)
        if [ -n "$newest" ]; then
            printf '%s\n' "$newest"
        elif [ -s "$KEEP" ]; then
            printf '%s\n' "$KEEP"
        fi
        return 0
    fi
    case $1 in
        */* | . | ..) return 0 ;;
    esac
    if [ -f "$BACKUPS/$1" ]; then
        printf '%s\n' "$BACKUPS/$1"
    elif [ "$1" = "$(basename "$KEEP")" ] && [ -f "$KEEP" ]; then
        printf '%s\n' "$KEEP"
    fi
}

restore() {
    archive=$(restore_source "$1")
    if [ -z "$archive" ]; then
        [ -n "$1" ] || fail "Нет резервных копий для восстановления."
        fail "Резервная копия «$1» не найдена."
    fi
    tar -tzf "$archive" 2>/dev/null | grep -q '^orva-gateway/' || fail "Резервная копия «$(basename "$archive")» повреждена."
    if [ -d "$GATEWAY" ]; then backup_gateway before-restore; fi
    echo "ORVA_STEP=restore"
    obey_test_switches
    stop_gateway
    rm -rf "$GATEWAY.restore"
    mkdir -p "$GATEWAY.restore"
    tar -xzf "$archive" -C "$GATEWAY.restore"
    rm -rf "$GATEWAY"
    mv "$GATEWAY.restore/orva-gateway" "$GATEWAY"
    rm -rf "$GATEWAY.restore"
    # A restored gateway reports the revision kept in its archive (this installer's when it has none) and
    # is healthy, whatever the archive's health answer was, unless a test asks otherwise.
    revision=$(sed -n 's/.*"revision"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$GATEWAY/health.json" 2>/dev/null | head -n 1)
    health_body "${revision:-$REVISION}" >"$GATEWAY/health.json"
    start_gateway
    echo "Состояние из $(basename "$archive") восстановлено."
}

uninstall() {
    obey_test_switches
    stop_gateway
    systemctl disable orva-gateway 2>/dev/null || true
    rm -f "$UNIT"
    systemctl daemon-reload
    rm -rf "$GATEWAY" "$BACKUPS"
    echo "ORVA Gateway удалён."
}

# A test switch that acts last, once the installer did its work: fills the controller's /run to its last
# byte, as a service of the controller that writes there might, just before the installer exits.
fill_run() {
    if [ -f "$SWITCHES/installer-fill-run" ]; then
        cat /dev/zero >"$SWITCHES/fill" 2>/dev/null || true
    fi
}

case ${1:-} in
    "") install ;;
    --update) update ;;
    --restore) restore "" ;;
    --restore=*) restore "${1#--restore=}" ;;
    --uninstall) uninstall ;;
    *) fail "Неизвестный параметр установщика: $1" ;;
esac
fill_run
