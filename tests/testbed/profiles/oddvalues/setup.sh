#!/usr/bin/env bash
# Probe values no real controller has: a release file whose PRODUCT= is 4 MiB on one line and whose VERSION
# holds a right-to-left override, a colour sequence and a bell; next to two ordinary archives, archives
# whose names a backup line cannot carry ("|", a line feed that would add a probe line, a carriage return,
# bytes that are not UTF-8, an escape, a bidirectional control); a default route without a gateway, so
# `ip route get` prints "dev eth0 src ADDRESS uid 0".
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
