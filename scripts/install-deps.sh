#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Postrake.
# Usage: scripts/install-deps.sh [run|test]
set -euo pipefail
mode=${1:-test}

run_pkgs=(build-essential cmake pkg-config qt6-base-dev libqt6opengl6-dev libgl-dev
  qtkeychain-qt6-dev libssl-dev ca-certificates fonts-dejavu-core fonts-noto-color-emoji)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev dovecot-imapd dovecot-core
  openssl xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools clang libclang-rt-14-dev
  imapfilter procps)

pkgs=("${run_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
