#!/usr/bin/env bash
# Installs what is missing on Debian 12: `setup.sh` for building and running the program,
# `setup.sh --tests` also for the tests and their test bed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev libssh-dev libgl-dev libavahi-client-dev
  libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
)
if [ "${1:-}" = "--tests" ]; then
  # The test bed: real sshd and Dropbear, shells and tools inside network namespaces; a session bus for the
  # desktop notifications; strace, which counts the programs a script starts; the package's checkers
  # (lintian, AppStream, desktop entries, man pages); avahi-daemon, which the bed runs on its controllers
  # and on the desk (beside a system bus of its own); the fixed-width fonts the log's layout is tried with
  # (the GUI tests' own fonts, tests/CMakeLists.txt).
  packages+=(
    openssh-server openssh-client sshpass dropbear-bin iproute2 util-linux procps busybox dash
    python3 openssl curl tar gzip nftables shellcheck nmap dpkg-dev file dbus-daemon avahi-daemon strace
    lintian appstream desktop-file-utils man-db fonts-noto-mono fonts-liberation2
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq

# The tests need sshd and avahi-daemon only as programs the test bed starts in its own namespaces;
# installing the packages must not start a system-wide server on this computer's real networks.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  own_policy=1
fi
trap '[ -z "$own_policy" ] || $sudo rm -f "$policy"' EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
