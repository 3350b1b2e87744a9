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

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

# The demo and the tests start a private Dovecot of their own on 127.0.0.1. The system-wide
# Dovecot would listen on every address and accept the machine's accounts: it must never run
# because of Postrake, so the package is installed with service starts refused, and the
# system service is left disabled and stopped, whoever installed it and whatever the init
# system. Only the system's own instance is touched: it is the one with /run/dovecot.
keep_system_dovecot_off() {
  dpkg-query -W -f='${Status}' dovecot-core 2>/dev/null | grep -q 'install ok installed' || return 0
  if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
    if systemctl is-enabled --quiet dovecot.service 2>/dev/null ||
      systemctl is-enabled --quiet dovecot.socket 2>/dev/null ||
      systemctl is-active --quiet dovecot.service 2>/dev/null ||
      systemctl is-active --quiet dovecot.socket 2>/dev/null; then
      $sudo systemctl disable --now dovecot.service dovecot.socket >/dev/null 2>&1 || true
    fi
  fi
  # System V links (also present beside systemd): no start at boot in any runlevel.
  if ls /etc/rc[2-5].d/S*dovecot >/dev/null 2>&1 && command -v update-rc.d >/dev/null; then
    $sudo update-rc.d dovecot disable >/dev/null 2>&1 || true
  fi
  if [ -x /etc/init.d/dovecot ] && [ -e /run/dovecot/master.pid ] &&
    kill -0 "$(cat /run/dovecot/master.pid 2>/dev/null)" 2>/dev/null; then
    $sudo /etc/init.d/dovecot stop >/dev/null 2>&1 || true
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  # invoke-rc.d asks policy-rc.d before it starts a service; 101 means "not allowed". An
  # existing policy is set aside for the install and put back after it.
  policy=/usr/sbin/policy-rc.d
  if [[ " ${missing[*]} " == *" dovecot-"* ]]; then
    [ -e "$policy" ] && $sudo mv "$policy" "$policy.postrake-saved"
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    restore_policy() {
      $sudo rm -f "$policy"
      if [ -e "$policy.postrake-saved" ]; then $sudo mv "$policy.postrake-saved" "$policy"; fi
    }
    trap restore_policy EXIT
  fi
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
case "$mode" in demo | test) keep_system_dovecot_off ;; esac
