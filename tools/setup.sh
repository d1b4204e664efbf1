#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12 when it is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev libssh-dev libgl-dev
  libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
  # The test bed: real sshd, shells and tools inside network namespaces.
  openssh-server openssh-client sshpass iproute2 util-linux procps busybox dash
  python3 openssl curl tar gzip nftables shellcheck nmap dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
