#!/usr/bin/env bash
# Checks the test bed from the desk: every kind of peer behaves as its profile says, the maker server answers
# over HTTPS with the bed's CA, the bed's commands do what they promise, and the machine's own /etc, /opt and
# /root stay untouched. Run inside the bed: bed exec --state DIR -- selftest.sh
set -uo pipefail

[ "${ORVA_IN_BED:-}" = 1 ] || { echo "skipped: needs the test bed (bed exec --state DIR -- $0)"; exit 77; }
BED_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STATE=$ORVA_BED_STATE
# shellcheck source=layout.env
source "$BED_DIR/layout.env"

failures=0
pass() { echo "ok - $1"; }
fail() {
    echo "not ok - $1"
    failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

bed() { "$BED_DIR/bed" "$1" --state "$STATE" "${@:2}"; }
# shellcheck disable=SC1090
hostname_of() { (source "$STATE/ctl/$1/profile.vars" && echo "$P_HOSTNAME"); }
ssh_as_root() { # ssh_as_root PASSWORD IP COMMAND
    sshpass -p "$1" ssh -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
        -o ConnectTimeout=5 -o PubkeyAuthentication=no -o PreferredAuthentications=password "root@$2" "$3"
}
host_key() { ssh-keyscan -T 5 -t ed25519 "$1" 2>/dev/null | awk '{print $3}'; }
# What a TCP connect to IP port 22 runs into (within SECONDS, default 2), and whether the peer speaks within
# two seconds.
tcp_outcome() {
    python3 - "$1" "${2:-2}" <<'PY'
import errno, socket, sys
try:
    s = socket.create_connection((sys.argv[1], 22), timeout=float(sys.argv[2]))
except socket.timeout:
    print("connect-timeout")
    sys.exit()
except OSError as e:
    print(errno.errorcode.get(e.errno, str(e.errno)))
    sys.exit()
s.settimeout(2)
try:
    print("spoke" if s.recv(1) else "closed")
except socket.timeout:
    print("silent")
PY
}
equals() { [ "$1" = "$2" ] || { echo "#   expected '$2', got '$1'"; return 1; }; }

# --- the factory controller -------------------------------------------------------------------------------
factory_host=$(hostname_of factory)
# shellcheck disable=SC2016
out=$(ssh_as_root "$FACTORY_PASSWORD" "$FACTORY_IP" 'hostname; echo "PATH=$PATH"')
check "factory controller accepts the factory password" equals "$(sed -n 1p <<<"$out")" "$factory_host"
check "root's PATH on a controller starts with the shims folder" \
    equals "$(sed -n 's/^PATH=\([^:]*\):.*/\1/p' <<<"$out")" /usr/local/sbin
check "bed ctl runs inside the controller" equals "$(bed ctl factory -- cat /etc/hostname)" "$factory_host"

# --- the controller with another password -----------------------------------------------------------------
ssh_as_root "$FACTORY_PASSWORD" "$OTHER_IP" true 2>/dev/null
check "other controller refuses the factory password (sshpass status 5)" equals "$?" 5
check "other controller accepts its own password" \
    equals "$(ssh_as_root "$OTHER_PASSWORD" "$OTHER_IP" hostname)" "$(hostname_of other)"
check "the refused password shows in the other controller's sshd log" \
    grep -q "Failed password for root from $DESK_IP" "$STATE/ctl/other/sshd.log"

# --- host keys --------------------------------------------------------------------------------------------
before=$(host_key "$REKEY_IP")
bed reset rekey >/dev/null
after_reset=$(host_key "$REKEY_IP")
bed rekey rekey >/dev/null
after_rekey=$(host_key "$REKEY_IP")
check "reset keeps the host key" equals "$after_reset" "$before"
check "rekey gives a new host key" test -n "$before" -a -n "$after_rekey" -a "$before" != "$after_rekey"

# --- peers that do not speak SSH --------------------------------------------------------------------------
check "silent peer accepts TCP and sends nothing" equals "$(tcp_outcome "$SILENT_IP")" silent
check "blackhole lets the connect run into its time-out" equals "$(tcp_outcome "$BLACKHOLE_IP")" connect-timeout
check "nobody's address is unreachable" equals "$(tcp_outcome "$NOBODY_IP" 8)" EHOSTUNREACH

# --- kill, reset, link ------------------------------------------------------------------------------------
bed kill factory
check "a killed controller refuses connections" equals "$(tcp_outcome "$FACTORY_IP")" ECONNREFUSED
bed reset factory >/dev/null
check "reset brings a killed controller back" equals "$(tcp_outcome "$FACTORY_IP")" spoke
bed link factory down
check "a cut link lets the connect time out" equals "$(tcp_outcome "$FACTORY_IP")" connect-timeout
bed link factory up
check "a restored link answers again" equals "$(tcp_outcome "$FACTORY_IP")" spoke
# Alternate loss from fresh counters: SYN 1 dropped; SYN 2 through, its SYN-ACK dropped; SYN 3 dropped;
# SYN 4 and its SYN-ACK through. Each connect gives up before the kernel would send its SYN again (1 s).
bed loss factory alternate
outcomes=""
for _ in 1 2 3 4; do outcomes="$outcomes $(tcp_outcome "$FACTORY_IP" 0.5)"; done
bed loss factory 0
check "alternate loss lets three connects in a row time out and opens the fourth" \
    equals "$outcomes" " connect-timeout connect-timeout connect-timeout spoke"

# --- the maker server -------------------------------------------------------------------------------------
maker=https://$MAKER_HOST:$MAKER_PORT
version=$(curl -sS --max-time 5 --cacert "$STATE/maker/ca.crt" "$maker/install/version")
check "maker server answers the version document over HTTPS" \
    python3 -c 'import json,sys; d=json.loads(sys.argv[1]); sys.exit(d.get("version") != "1.4.0" or not d.get("revision"))' "$version"
curl -s -o /dev/null --max-time 5 "$maker/install/version"
check "without the bed's CA the maker server is not trusted (curl status 60)" equals "$?" 60
check "maker server answers a chosen status" \
    equals "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 --cacert "$STATE/maker/ca.crt" "$maker/status/404/install.sh")" 404

# --- names on the network ---------------------------------------------------------------------------------
# The desk's avahi-daemon, asked over the system bus that exec shows at its usual path.
avahi() { dbus-send --system --print-reply --reply-timeout=8000 --dest=org.freedesktop.Avahi / "org.freedesktop.Avahi.Server.$1" "${@:2}" 2>&1; }
check "exec shows the bed's system bus at /run/dbus" \
    equals "$(stat -c %d:%i /run/dbus/system_bus_socket)" "$(stat -c %d:%i "$STATE/desk/dbus/system_bus_socket")"
check "the desk's avahi-daemon answers on that bus under the desk's name" \
    equals "$(avahi GetHostName | sed -n 's/^ *string "\(.*\)"$/\1/p')" "$DESK_HOSTNAME"
check "a Wiren Board answers for its name by multicast DNS" \
    grep -qF "\"$FACTORY_IP\"" <<<"$(avahi ResolveHostName int32:-1 int32:0 "string:$FACTORY_HOSTNAME.local" int32:0 uint32:0)"
check "the controller outside the swept /24 answers for its name" \
    grep -qF "\"$OUTSIDE_IP\"" <<<"$(avahi ResolveHostName int32:-1 int32:0 "string:$OUTSIDE_HOSTNAME.local" int32:0 uint32:0)"

# --- the machine itself stays untouched -------------------------------------------------------------------
mark=bed-selftest-$$
ssh_as_root "$FACTORY_PASSWORD" "$FACTORY_IP" "touch /etc/$mark /opt/$mark /root/$mark /tmp/$mark"
check "files made on a controller stay inside it" \
    test ! -e "/etc/$mark" -a ! -e "/opt/$mark" -a ! -e "/root/$mark" -a ! -e "/tmp/$mark"
# shellcheck disable=SC2016
check "the machine's own host name is none of the controllers'" \
    bash -c '! grep -qxF -f <(cat "$1"/ctl/*/profile.vars | sed -n "s/^P_HOSTNAME=//p") /etc/hostname' _ "$STATE"
check "the machine's /etc/hostname is unchanged since bed up" equals "$(sha256sum /etc/hostname 2>/dev/null)" "$(cat "$STATE/host-hostname.sha256")"
check "nothing is mounted on the machine's /etc, /opt or /root" \
    test -z "$(findmnt -n -o TARGET /etc; findmnt -n -o TARGET /opt; findmnt -n -o TARGET /root)"
# This shell's /run/dbus is the bed's; the machine's own mount namespace (that of process 1) has nothing there.
check "nothing is mounted on the machine's /run/dbus" \
    test -z "$(findmnt --task 1 -n -o TARGET /run/dbus)" -a -n "$(findmnt -n -o TARGET /run/dbus)"

echo "# $failures failed"
[ "$failures" -eq 0 ]
