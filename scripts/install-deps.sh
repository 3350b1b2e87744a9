#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Postrake, and changes nothing else
# on the system.
# Usage: scripts/install-deps.sh [run|demo|test]
#   run: build and run the program; demo: also the Dovecot programs of ./run.sh --demo;
#   test: everything the tests and the package check need.
set -euo pipefail
mode=${1:-test}

run_pkgs=(build-essential cmake pkg-config qt6-base-dev libqt6opengl6-dev libgl-dev
  qtkeychain-qt6-dev libssl-dev libcurl4-openssl-dev ca-certificates fonts-dejavu-core fonts-noto-color-emoji)
demo_pkgs=(dovecot-imapd dovecot-core)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev
  openssl xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools clang libclang-rt-14-dev
  procps desktop-file-utils appstream dpkg-dev file)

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

# The demo and the tests run Dovecot's programs with a configuration of their own, on a free
# port of 127.0.0.1 with their own run folder: they need no system service, and one that runs
# (on 143 and 993) neither helps nor disturbs them, so whatever the package or the machine's
# owner set up stays as it is. Where installing the package started Debian's own service, the
# user hears of it once.
if [[ " ${missing[*]} " == *" dovecot-core "* ]] && command -v systemctl >/dev/null &&
  systemctl is-active --quiet dovecot.service 2>/dev/null; then
  echo "install-deps.sh: Debian started the dovecot-core package's system-wide IMAP service;" \
    "Postrake does not use it ('sudo systemctl disable --now dovecot' turns it off)." >&2
fi
