#!/usr/bin/env bash
# The first process of a substitute controller's own mount, UTS and PID namespaces (run by `bed` through
# unshare inside the controller's network namespace). Builds the controller's private view of the file
# system and its identity, runs the profile's hook, then becomes the controller's server.
#
#   boot.sh STATE NAME
set -euo pipefail

STATE=$1
NAME=$2
BED_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DIR=$STATE/ctl/$NAME
# shellcheck source=lib/common.sh
source "$BED_DIR/lib/common.sh"
# shellcheck disable=SC1091
source "$DIR/profile.vars"

# Nothing mounted here may reach the machine's own mount namespace.
mount --make-rprivate /
hostname "$P_HOSTNAME"

case $P_KIND in
    silent) exec /usr/bin/python3 "$BED_DIR/lib/silent_peer.py" "$P_IP" 22 ;;
    garbage) exec /usr/bin/python3 "$BED_DIR/lib/garbage_peer.py" "$P_IP" ;;
    blackhole) exec sleep infinity ;;
esac

# A private copy of /etc with this controller's identity and root password.
ETC=$DIR/etc
rm -rf "$ETC"
cp -a /etc "$ETC"
# The folders of the copy that the bed and its controllers write into must be folders of the copy: a link
# among them would lead the writes out of it.
for folder in "$ETC/ssh" "$ETC/systemd" "$ETC/systemd/system"; do
    [ ! -L "$folder" ] || die "$folder is a link in the copy of /etc; the bed would write through it"
done
rm -f "$ETC"/ssh/ssh_host_*
# The copy may hold links to absolute paths of the machine's real /etc: every file written below
# replaces the link instead of writing through it.
rm -f "$ETC/hostname" "$ETC/hosts" "$ETC/shadow" "$ETC/environment"
echo "$P_HOSTNAME" >"$ETC/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$P_HOSTNAME" >"$ETC/hosts"
hash=$(openssl passwd -6 -stdin <<<"$P_PASSWORD")
awk -F: -v OFS=: -v hash="$hash" '$1 == "root" { $2 = hash; $3 = 19000; $4 = 0; $5 = 99999; $6 = 7; $7 = ""; $8 = "" } { print }' \
    /etc/shadow >"$ETC/shadow"
chmod 640 "$ETC/shadow"
echo "PATH=\"$ROOT_PATH\"" >"$ETC/environment"
# shellcheck disable=SC2153 # set by profile.vars
HOST_KEY_FILE=$DIR/keys/ssh_host_${P_HOST_KEY}_key
# The profile's own settings come first: sshd takes the first value it reads for each keyword.
: >"$DIR/sshd_config"
[ -f "$P_DIR/sshd_config" ] && cat "$P_DIR/sshd_config" >>"$DIR/sshd_config"
cat >>"$DIR/sshd_config" <<CONFIG
Port 22
HostKey $HOST_KEY_FILE
PermitRootLogin yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
AuthorizedKeysFile none
UsePAM no
PidFile /run/sshd.pid
LogLevel VERBOSE
MaxStartups 200:30:400
MaxSessions 100
LoginGraceTime 60
UseDNS no
PrintMotd no
PrintLastLog no
SetEnv PATH=$ROOT_PATH
Subsystem sftp /usr/lib/openssh/sftp-server
CONFIG

content=$P_DIR/content
[ -d "$content/etc" ] && cp -a --remove-destination --no-preserve=ownership "$content/etc/." "$ETC/"

mount --bind "$ETC" /etc

# The bed's own folders stay reachable when they lie under a folder the controller mounts over: held open
# here, bound back in after the mounts.
kept_paths=()
kept_fds=()
for path in "$STATE" "$BED_DIR"; do
    case $path/ in
        /opt/* | /root/* | /run/* | /tmp/* | /var/log/*)
            exec {fd}<"$path"
            kept_paths+=("$path")
            kept_fds+=("$fd")
            ;;
    esac
done
# /sys/class/net shows this controller's own interfaces.
mount -t sysfs orva-sys /sys
mount -t tmpfs -o "size=$P_OPT_TMPFS_SIZE,mode=755" orva-opt /opt
mount -t tmpfs -o "size=$P_ROOT_TMPFS_SIZE,mode=700" orva-root /root
mount -t tmpfs -o "size=${P_RUN_TMPFS_SIZE:-64m},mode=755" orva-run /run
mount -t tmpfs -o size=64m,mode=1777 orva-tmp /tmp
# Login records (wtmp, lastlog) stay inside the controller.
mount -t tmpfs -o size=16m,mode=755 orva-log /var/log
for i in "${!kept_paths[@]}"; do
    mkdir -p "${kept_paths[$i]}"
    mount --no-canonicalize --bind "/proc/self/fd/${kept_fds[$i]}" "${kept_paths[$i]}"
    fd=${kept_fds[$i]}
    exec {fd}<&-
done
shims=$BED_DIR/shims
[ -d "$shims" ] || { shims=$DIR/no-shims; mkdir -p "$shims"; }
mount --bind -o ro "$shims" /usr/local/sbin
mkdir -m 755 /run/sshd
mkdir -p /run/orva-bed

for top in opt root tmp run; do
    [ -d "$content/$top" ] && cp -a --no-preserve=ownership "$content/$top/." "/$top/"
done

if [ -f "$P_DIR/setup.sh" ]; then
    (
        cd /
        env -i PATH="$ROOT_PATH" HOME=/root LC_ALL=C.UTF-8 \
            BED_NAME="$NAME" BED_IP="$P_IP" BED_HOSTNAME="$P_HOSTNAME" BED_PROFILE_DIR="$P_DIR" \
            BED_SOURCE_DIR="$BED_DIR" BED_CONTROLLER_DIR="$DIR" \
            bash "$P_DIR/setup.sh"
    )
fi

# A Wiren Board announces its host name, the reverse names of its addresses and a workstation service
# by multicast DNS, as a real one's avahi-daemon does with publish-workstation=yes; nothing here talks
# to it over D-Bus. It lives until the controller goes; `bed kill` takes it without a goodbye.
if [ "$P_MDNS" = yes ]; then
    write_avahi_config "$DIR/avahi-daemon.conf" server.allow-interfaces=eth0 server.enable-dbus=no \
        publish.publish-workstation=yes
    : >"$DIR/avahi.log"
    avahi-daemon -f "$DIR/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
        </dev/null >>"$DIR/avahi.log" 2>&1 &
fi

# Newer sshd versions shut out an address after failed log-ins; the tests fail log-ins on purpose.
if /usr/sbin/sshd -t -f "$DIR/sshd_config" -o PerSourcePenalties=no 2>/dev/null; then
    echo "PerSourcePenalties no" >>"$DIR/sshd_config"
fi

# The server runs as a child of this shell, the first process of the PID namespace, which stays and
# reaps what is orphaned: `bed sshd NAME down|up` stops every server process (SIGUSR1) and starts the
# server again (SIGUSR2) while the rest of the controller, a run started over SSH included, goes on.
# Kind dropbear serves with Dropbear instead, on the same host key.
SERVER=sshd
if [ "$P_KIND" = dropbear ]; then
    SERVER=dropbear
    rm -f "$DIR/keys/dropbear_host_key"
    dropbearconvert openssh dropbear "$HOST_KEY_FILE" "$DIR/keys/dropbear_host_key" \
        >>"$DIR/sshd.log" 2>&1
fi
SSHD=""
start_sshd() {
    [ -z "$SSHD" ] || return 0
    if [ "$SERVER" = dropbear ]; then
        /usr/sbin/dropbear -F -E -p 22 -r "$DIR/keys/dropbear_host_key" -P /run/dropbear.pid 2>>"$DIR/sshd.log" &
    else
        /usr/sbin/sshd -D -e -f "$DIR/sshd_config" 2>>"$DIR/sshd.log" &
    fi
    SSHD=$!
}
# The server and the processes of its connections; the commands they started are not the server and
# stay, as after `kill -9` of every sshd on a real controller.
stop_sshd() {
    local process
    for process in /proc/[0-9]*; do
        [ "$(cat "$process/comm" 2>/dev/null)" = "$SERVER" ] && kill -KILL "${process#/proc/}" 2>/dev/null
    done
    SSHD=""
}
trap stop_sshd USR1
trap start_sshd USR2
start_sshd
# A trap runs when it interrupts the wait; the shell reaps every child that ends meanwhile. One sleeper
# for the controller's life, not one a second: a bed may hold dozens of controllers.
sleep infinity &
sleeper=$!
while :; do
    wait "$sleeper" || true
    kill -0 "$sleeper" 2>/dev/null || { sleep infinity & sleeper=$!; }
done
