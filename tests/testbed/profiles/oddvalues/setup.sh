#!/usr/bin/env bash
# Probe values no real controller has: a release file whose PRODUCT= is 4 MiB on one line and whose VERSION
# holds a right-to-left override, a colour sequence and a bell; next to two ordinary archives, archives
# whose names a backup line cannot carry ("|", a line feed that would add a probe line, a carriage return,
# bytes that are not UTF-8, an escape, a bidirectional control); a default route without a gateway, so
# `ip route get` prints "dev eth0 src ADDRESS uid 0"; and a workstation announced at an address off the link.
# shellcheck source=tests/testbed/health/controller_setup.sh
source "$BED_SOURCE_DIR/health/controller_setup.sh"
rm -f /etc/wb-release
{
    printf 'PRODUCT=Wiren Board '
    head -c $((4 * 1024 * 1024)) /dev/zero | tr '\0' W
    printf '\nVERSION=9G\342\200\256<u>\033[31m\a\n'
} >/etc/wb-release
backup_archive /root/orva-backups/orva-gateway-manual-20261201-120000.tgz 1796126400 big
backup_archive "/root/orva-backups/копия перед обновлением.tgz" 1796040000 big
when=1796200000
for name in 'a|b.tgz' $'inject\ngateway_healthy=1\nx.tgz' $'carriage\rreturn.tgz' $'latin\xff.tgz' \
    $'esc\e[31m.tgz' $'bidi\u202eabc.tgz'; do
    backup_archive "/root/orva-backups/$name" "$when" big
    when=$((when + 60))
done
# The network namespace outlives a reset: replace whatever default route it has.
ip route replace default dev eth0
# Besides its own names it announces a workstation "wirenboard-EV1L0001" at an address of no local network
# (TEST-NET-1), where a name must never lead the program. The files replace those of the /etc copy.
rm -f /etc/avahi/hosts /etc/avahi/services/away.service
mkdir -p /etc/avahi/services
echo '192.0.2.7 wirenboard-EV1L0001.local' >/etc/avahi/hosts
cat >/etc/avahi/services/away.service <<'SERVICE'
<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>wirenboard-EV1L0001</name>
  <service>
    <type>_workstation._tcp</type>
    <port>9</port>
    <host-name>wirenboard-EV1L0001.local</host-name>
  </service>
</service-group>
SERVICE
