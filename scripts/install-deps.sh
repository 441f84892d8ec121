#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the demo
# need. The README commands and CI both call this one script.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build git
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite
  libgmime-3.0-dev libglib2.0-dev
  libsqlite3-dev sqlite3
  gettext
  clang libclang-rt-14-dev llvm
  dbus util-linux binutils
  qtkeychain-qt5-dev libcurl4-openssl-dev libesmtp-dev libssl-dev python3-aiosmtpd openssl
  notmuch
  xvfb xauth
)

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
