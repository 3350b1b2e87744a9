#!/usr/bin/env bash
# Times moving every message of one sender out of All Mail into the trash, across a loopback
# proxy that adds about 50 ms of round trip, with Postrake's mail service and with imapfilter
# doing the same, each from the same seeded Dovecot state.
#   bench/move_sender_vs_imapfilter.sh [BUILD_DIR] [SENDER_COUNTS...]   (default: build 2000 10000)
# MOVE_SENDER=path runs another build's move_sender (say, one from before a change) instead.
#
# Columns: postrake_s and imapfilter_s are wall times through the delayed proxy; turns are the
# round trips the proxy counted (TLS handshake included). floor_s is what the move cannot beat:
# the ideal round trips (those of a run that moves nothing, plus the NOOP and SELECT of the
# move, plus two per chunk of 100: its STORE waits for the COPY's answer, and its UID EXPUNGE
# for the STORE's, which goes out with the next COPY) times the proxy's round-trip time, plus the same run's time
# with no delay (the server's own work). ratio is postrake_s / floor_s.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
counts=("$@")
[ $# -eq 0 ] && counts=(2000 10000)
others=3000
one_way_ms=25
sender=news@shop.example
move_sender=${MOVE_SENDER:-$build/bench/move_sender}

cmake --build "$build" --target bench_dovecot move_sender delay_proxy >/dev/null
# shellcheck source=bench/bench_lib.sh
. bench/bench_lib.sh

# The round trips of the proxy's one finished connection.
turns() {
  until grep -q turns "$work/proxy" 2>/dev/null; do sleep 0.05; done
  awk '/turns/ {print $2}' "$work/proxy"
}


# Runs move_sender through a proxy with the given delay; sets took (seconds) and rt (turns).
ours() {
  start_proxy "$1"
  local moved
  read -r took moved < <("$move_sender" localhost "$proxy_port" "$CA_FILE" "$IMAP_USER" \
    "$work/password" "$2")
  [ "$moved" = "$3" ] || { echo "moved $moved of $3" >&2; exit 1; }
  rt=$(turns)
}

printf '%-8s %-10s %-6s %-8s %-8s %-6s %-12s %-6s\n' \
  messages postrake_s turns ideal floor_s ratio imapfilter_s turns
for n in "${counts[@]}"; do
  restores=0
  start_dovecot "$n" "$others"

  ours "$one_way_ms" nobody@shop.example 0
  fixed=$rt
  ours "$one_way_ms" "$sender" "$n"
  delayed=$took delayed_turns=$rt
  restore_dovecot
  ours 0 "$sender" "$n"
  undelayed=$took
  restore_dovecot
  start_proxy "$one_way_ms"

  # imapfilter reads the password from its config file, never from the command line.
  umask 077
  cat >"$work/config.lua" <<LUA
options.timeout = 600
options.info = false
local f = io.open("$work/password"); local pw = f:read("*a"); f:close()
account = IMAP { server = 'localhost', port = $proxy_port, username = '$IMAP_USER',
                 password = pw, ssl = 'auto' }
local found = account['[Gmail]/All Mail']:contain_from('$sender')
found:move_messages(account['[Gmail]/Trash'])
LUA
  start=$(date +%s.%N)
  imapfilter -c "$work/config.lua" -t "$CA_FILE" >/dev/null
  end=$(date +%s.%N)
  theirs=$(echo "$end - $start" | bc -l)
  their_turns=$(turns)

  ideal=$((fixed + 2 + 2 * ((n + 99) / 100)))
  floor=$(echo "$ideal * 2 * $one_way_ms / 1000 + $undelayed" | bc -l)
  printf '%-8s %-10.2f %-6s %-8s %-8.2f %-6.2f %-12.2f %-6s\n' "$n" "$delayed" "$delayed_turns" \
    "$ideal" "$floor" "$(echo "$delayed / $floor" | bc -l)" "$theirs" "$their_turns"

  kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=
  stop_dovecot
done
