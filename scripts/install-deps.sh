#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Postrake.
# Usage: scripts/install-deps.sh [run|demo|test]
#   run: build and run the program; demo: also the private Dovecot of ./run.sh --demo;
#   test: everything the tests and the package check need.
set -euo pipefail
mode=${1:-test}

run_pkgs=(build-essential cmake pkg-config qt6-base-dev libqt6opengl6-dev libgl-dev
  qtkeychain-qt6-dev libssl-dev ca-certificates fonts-dejavu-core fonts-noto-color-emoji)
demo_pkgs=(dovecot-imapd dovecot-core)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev
  openssl xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools clang libclang-rt-14-dev
  imapfilter procps desktop-file-utils appstream dpkg-dev file)

pkgs=("${run_pkgs[@]}")
[ "$mode" = demo ] && pkgs+=("${demo_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${demo_pkgs[@]}" "${test_pkgs[@]}")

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
# The demo and the tests start a private Dovecot of their own on 127.0.0.1. The system-wide
# Dovecot that the package starts would listen on every address and accept the machine's
# accounts, so it is stopped and disabled when this script is what brought it in.
if [[ " ${missing[*]} " == *" dovecot-core "* ]] && command -v systemctl >/dev/null &&
  [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now dovecot.service dovecot.socket >/dev/null 2>&1 || true
fi
