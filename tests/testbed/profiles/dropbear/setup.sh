#!/usr/bin/env bash
# A router with Dropbear and a busybox userland: root's shell is busybox sh, and its PATH holds busybox's
# applets only (no systemctl, no curl). No release file of a Wiren Board.
set -euo pipefail
userland=/run/busybox
mkdir -p "$userland/bin"
/bin/busybox --install -s "$userland/bin"
printf '#!/bin/busybox sh\nPATH=%s/bin\nexport PATH\nexec /bin/busybox sh "$@"\n' "$userland" >"$userland/sh"
chmod 755 "$userland/sh"
# The copy's passwd and shells, replaced (never written through a link): Dropbear takes only a shell
# that /etc/shells lists.
awk -F: -v OFS=: -v shell="$userland/sh" '$1 == "root" { $7 = shell } { print }' /etc/passwd >/etc/passwd.new
rm -f /etc/passwd
mv /etc/passwd.new /etc/passwd
chmod 644 /etc/passwd
cat /etc/shells >/etc/shells.new
echo "$userland/sh" >>/etc/shells.new
rm -f /etc/shells
mv /etc/shells.new /etc/shells
