#!/usr/bin/env bash
# postrake-cli's "delete --from" of one sender beside bench/move_sender, through the delay proxy
# (52 ms round trip) against one seeded Gmail-like Dovecot of 20,000 messages, 2,843 of them from
# the sender. Both from the seeded state, timed by the wall clock from the process's start to
# its end, so the command line pays for what a user's run pays for: its own start, the sign-in
# as the window does it (folder roles and counts), the check of each From address that the
# sender tab makes (the FROM search also matches other addresses), and the logout. move_sender
# moves what the FROM search found, with no check. Each with the default move and with fast
# moves; each time the median of RUNS (default 3); ratio is postrake-cli's over move_sender's.
#   bench/cli_vs_move_sender.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
one_way_ms=26
total=20000
sender_messages=2843
sender=news@shop.example

cmake --build "$build" --target bench_dovecot move_sender delay_proxy postrake-cli >/dev/null
# shellcheck source=bench/bench_lib.sh
. bench/bench_lib.sh

now() { date +%s.%N; }

# Puts the seeded mailbox back; the server may come back on another port, so the proxy follows.
restore() {
  restore_dovecot
  start_proxy "$one_way_ms"
}

# Sets took to the wall-clock seconds of one move_sender run (options first); every message of
# the sender must have moved.
move_sender_once() {
  restore
  local start end moved
  start=$(now)
  read -r _ moved < <("$build/bench/move_sender" "$@" localhost "$proxy_port" "$CA_FILE" \
    "$IMAP_USER" "$work/password" "$sender")
  end=$(now)
  [ "$moved" = "$sender_messages" ] || { echo "move_sender moved $moved" >&2; exit 1; }
  took=$(echo "$end - $start" | bc -l)
}

# The same for postrake-cli, with a HOME of its own so no settings of the user are read.
cli_once() {
  restore
  local start end moved
  start=$(now)
  env -u DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" "$build/cli/postrake-cli" delete \
    --from "$sender" --yes --json --quiet "$@" --server "localhost:$proxy_port" \
    --ca-file "$CA_FILE" --user "$IMAP_USER" --password-file "$work/password" \
    >"$work/report.json" </dev/null
  end=$(now)
  moved=$(sed -n -E 's/.*"confirmed":([0-9]+).*/\1/p' "$work/report.json")
  [ "$moved" = "$sender_messages" ] || { echo "postrake-cli moved $moved" >&2; exit 1; }
  took=$(echo "$end - $start" | bc -l)
}

mkdir -p "$work/home"
start_dovecot "$sender_messages" $((total - sender_messages))

base=() cli=() base_fast=() cli_fast=()
# The two take turns within each run, so a drift of the machine's load hits them alike.
for _ in $(seq "$runs"); do
  move_sender_once
  base+=("$took")
  cli_once
  cli+=("$took")
  move_sender_once --fast-moves
  base_fast+=("$took")
  cli_once --fast-moves
  cli_fast+=("$took")
done

med() { printf '%s\n' "$@" | median; }
base_s=$(med "${base[@]}") cli_s=$(med "${cli[@]}")
base_fast_s=$(med "${base_fast[@]}") cli_fast_s=$(med "${cli_fast[@]}")
ratio() { echo "$1 / $2" | bc -l; }

echo "round trip $((2 * one_way_ms)) ms, $sender_messages of $total messages, median of $runs"
printf '%-28s %-14s %-16s %s\n' what move_sender_s postrake_cli_s ratio
printf '%-28s %-14.3f %-16.3f %.3f\n' "delete --from, default move" "$base_s" "$cli_s" \
  "$(ratio "$cli_s" "$base_s")"
printf '%-28s %-14.3f %-16.3f %.3f\n' "delete --from, fast moves" "$base_fast_s" "$cli_fast_s" \
  "$(ratio "$cli_fast_s" "$base_fast_s")"
