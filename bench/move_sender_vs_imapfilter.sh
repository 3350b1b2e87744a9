#!/usr/bin/env bash
# Times moving every message of one sender out of All Mail into the trash, across a loopback
# proxy that adds about 50 ms of round trip: once with Postrake's mail service, once with
# imapfilter doing the same, from the same seeded Dovecot state.
#   bench/move_sender_vs_imapfilter.sh [BUILD_DIR] [SENDER_COUNTS...]   (default: build 2000 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
counts=("${@:-2000 10000}")
[ $# -eq 0 ] && counts=(2000 10000)
others=3000
one_way_ms=25

cmake --build "$build" --target bench_dovecot move_sender delay_proxy >/dev/null
work=$(mktemp -d)
cleanup() {
  [ -n "${proxy_pid:-}" ] && kill "$proxy_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  [ -n "${dovecot_pid:-}" ] && wait "$dovecot_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

printf '%-8s %-12s %-12s %-8s %-12s\n' messages postrake_s imapfilter_s ratio floor_s
for n in "${counts[@]}"; do
  mkfifo "$work/in"
  "$build/bench/bench_dovecot" "$work" "$n" "$others" <"$work/in" >"$work/out" &
  dovecot_pid=$!
  exec 3>"$work/in"
  until grep -q ready "$work/out" 2>/dev/null; do sleep 0.2; done
  # shellcheck disable=SC1091
  . "$work/env"
  "$build/bench/delay_proxy" 0 "$PORT" "$one_way_ms" >"$work/proxy" &
  proxy_pid=$!
  until grep -q ready "$work/proxy" 2>/dev/null; do sleep 0.1; done
  proxy_port=$(awk '{print $2}' "$work/proxy")

  read -r ours moved < <("$build/bench/move_sender" localhost "$proxy_port" "$CA_FILE" "$IMAP_USER" \
    "$work/password" news@shop.example)
  [ "$moved" = "$n" ] || { echo "moved $moved of $n" >&2; exit 1; }

  echo restore >&3
  until grep -q restored "$work/out"; do sleep 0.2; done
  PORT=$(awk '/restored/ {print $2}' "$work/out")
  sed -i '/restored/d' "$work/out"
  kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null || true
  "$build/bench/delay_proxy" 0 "$PORT" "$one_way_ms" >"$work/proxy" &
  proxy_pid=$!
  until grep -q ready "$work/proxy" 2>/dev/null; do sleep 0.1; done
  proxy_port=$(awk '{print $2}' "$work/proxy")

  # imapfilter reads the password from its config file, never from the command line.
  umask 077
  cat >"$work/config.lua" <<LUA
options.timeout = 600
options.info = false
local f = io.open("$work/password"); local pw = f:read("*a"); f:close()
account = IMAP { server = 'localhost', port = $proxy_port, username = '$IMAP_USER',
                 password = pw, ssl = 'auto' }
local found = account['[Gmail]/All Mail']:contain_from('news@shop.example')
found:move_messages(account['[Gmail]/Trash'])
LUA
  start=$(date +%s.%N)
  imapfilter -c "$work/config.lua" -t "$CA_FILE" >/dev/null
  end=$(date +%s.%N)
  theirs=$(echo "$end - $start" | bc -l)
  floor=$(echo "($n + 99) / 100 * 3 * 2 * $one_way_ms / 1000" | bc -l)
  printf '%-8s %-12.2f %-12.2f %-8.2f %-12.2f\n' "$n" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$floor"

  kill "$proxy_pid"; proxy_pid=
  exec 3>&-
  wait "$dovecot_pid" || true
  dovecot_pid=
  rm -f "$work/in"
done
