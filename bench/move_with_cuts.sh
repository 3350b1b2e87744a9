#!/usr/bin/env bash
# Times moving every message of one sender into the trash across the delay proxy (about 50 ms
# of round trip), once on a connection that holds and once on connections the proxy cuts every
# CUT_TURNS round trips (40: about 2,000 messages at two round trips per chunk of 100), with the
# same resuming mail service either way, each from the same seeded Dovecot state.
#   bench/move_with_cuts.sh [BUILD_DIR] [MESSAGES] [CUT_TURNS]   (default: build 10000 40)
#
# Columns: uncut_s and cut_s are medians of three runs; reconnects and waited_s (the back-off
# before each reconnect) are those of the median cut run; ratio is (cut_s - waited_s) / uncut_s,
# the cost of the cuts beyond the waits.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
messages=${2:-10000}
cut_turns=${3:-40}
others=2000
one_way_ms=25
runs=3
sender=news@shop.example

cmake --build "$build" --target bench_dovecot move_resuming delay_proxy >/dev/null
# shellcheck source=bench/bench_lib.sh
. bench/bench_lib.sh

# One move through a fresh proxy (cutting every $1 round trips, 0: never); prints its line.
move() {
  start_proxy "$one_way_ms" "$1"
  local line
  line=$("$build/bench/move_resuming" localhost "$proxy_port" "$CA_FILE" "$IMAP_USER" \
    "$work/password" "$sender")
  read -r _ moved _ _ <<<"$line"
  [ "$moved" = "$messages" ] || { echo "moved $moved of $messages" >&2; exit 1; }
  echo "$line"
  restore_dovecot
}

start_dovecot "$messages" "$others"
: >"$work/uncut"
: >"$work/cut"
for _ in $(seq "$runs"); do
  move 0 >>"$work/uncut"
  move "$cut_turns" >>"$work/cut"
done
uncut=$(awk '{print $1}' "$work/uncut" | median)
cut_line=$(sort -g "$work/cut" | awk '{l[NR] = $0} END {print l[int((NR + 1) / 2)]}')
read -r cut _ reconnects waited <<<"$cut_line"
printf '%-8s %-9s %-8s %-10s %-9s %-6s\n' messages uncut_s cut_s reconnects waited_s ratio
printf '%-8s %-9.2f %-8.2f %-10s %-9.1f %-6.2f\n' "$messages" "$uncut" "$cut" "$reconnects" \
  "$waited" "$(echo "($cut - $waited) / $uncut" | bc -l)"
stop_dovecot
