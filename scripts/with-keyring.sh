#!/usr/bin/env bash
# Runs a command inside a private D-Bus session whose Secret Service (gnome-keyring) is
# unlocked, so the credential-store tests reach a real keyring and never the user's own.
# Usage: scripts/with-keyring.sh COMMAND [ARGS...]
#   e.g. scripts/with-keyring.sh ctest --test-dir build -L gui
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Unlocks a keyring made for this run and deleted after it; it guards nothing.
export KEYRING_PW=postrake-throwaway-keyring
# Tells the tests that a Secret Service is there, so its absence fails instead of skipping.
export POSTRAKE_KEYRING=1
dbus-run-session -- sh -c '
  printf %s "$KEYRING_PW" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  unset KEYRING_PW
  "$@"' sh "$@"
