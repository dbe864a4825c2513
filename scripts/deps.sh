#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libgl-dev libcrypto++-dev libquazip1-qt6-dev zlib1g-dev libcjson-dev
  qtkeychain-qt6-dev libqscintilla2-qt6-dev libcurl4-openssl-dev
  libgtest-dev libbenchmark-dev
  openjdk-17-jdk-headless universal-ctags python3-pyftpdlib php8.2-cli openssl
  qt6-webengine-dev qt6-webchannel-dev qt6-webengine-dev-tools
  xvfb xauth imagemagick xdotool
  # The real Sedona VM of the test fixtures is a 32-bit program, run under
  # qemu-i386 where the kernel cannot run 32-bit programs.
  libc6-i386 qemu-user
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
