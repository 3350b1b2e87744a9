#!/usr/bin/env bash
# Postrake's fast paths beside the baselines they are measured against, in one run through the
# delay proxy (52 ms round trip) against one seeded Gmail-like Dovecot of 20,000 messages:
#   - every message of one sender (2,843) moved to the trash: move_sender with fast moves, the
#     default move, and bulk_move (one UID COPY, one UID STORE, one UID EXPUNGE of all the UIDs,
#     the stream of a bulk tool with no progress and no stop); each from the seeded state, timed
#     from the login to the logout;
#   - the newest page of 2,000 inbox headers: fetch_page beside page_all_at_once (all 20 fetches
#     sent before the first answer is read), the page only;
#   - the sender ranking (5,000 sampled, 30 exact counts) as the sender tab runs it.
# Each time is the median of RUNS (default 3); ratio is Postrake's time over the baseline's.
# The columns *_0ms are one more run of each without the delay: the server's own work, which
# no way of sending the commands can save.
#   bench/fast_paths_vs_baselines.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
one_way_ms=26
total=20000
sender_messages=2843
sender=news@shop.example

cmake --build "$build" --target bench_dovecot move_sender bulk_move fetch_page page_all_at_once \
  top_senders delay_proxy >/dev/null
# shellcheck source=bench/bench_lib.sh
. bench/bench_lib.sh

# Puts the seeded mailbox back; the server may come back on another port, so the proxy follows.
restore() {
  restore_dovecot
  # Without a delay the tools go to the server itself.
  if [ "$delay" -gt 0 ]; then start_proxy "$delay"; else proxy_port=$PORT; fi
}

# Sets took to the seconds one move takes through the proxy from the seeded state; the command
# is the tool with any options before the server's arguments. Every message of the sender must
# have moved. (Not run in a subshell: restore keeps its count and the server's port.)
move_once() {
  restore
  local moved
  read -r took moved < <("$@" localhost "$proxy_port" "$CA_FILE" "$IMAP_USER" "$work/password" \
    "$sender")
  [ "$moved" = "$sender_messages" ] || { echo "$1 moved $moved of $sender_messages" >&2; exit 1; }
}

# Sets took to the seconds of one page or ranking through the proxy: want is the rows it must
# list, then the tool and any arguments after the server's.
read_once() {
  local rows want=$1 tool=$2
  shift 2
  read -r took rows _ < <("$tool" localhost "$proxy_port" "$CA_FILE" "$IMAP_USER" \
    "$work/password" "$@" 2>/dev/null)
  [ "$rows" = "$want" ] || { echo "$tool listed $rows of $want" >&2; exit 1; }
}

start_dovecot "$sender_messages" $((total - sender_messages))
delay=$one_way_ms
start_proxy "$delay"

fast=() default=() bulk=() page=() all_at_once=() ranking=()
# The tools take turns within each run, so a drift of the machine's load hits them alike.
for _ in $(seq "$runs"); do
  move_once "$build/bench/move_sender" --fast-moves
  fast+=("$took")
  move_once "$build/bench/move_sender"
  default+=("$took")
  move_once "$build/bench/bulk_move"
  bulk+=("$took")
done
restore
# One unmeasured round first, so the server's caches are as warm for the first run as the last.
read_once 2000 "$build/bench/fetch_page" INBOX
read_once 2000 "$build/bench/page_all_at_once" INBOX
read_once 30 "$build/bench/top_senders"
for _ in $(seq "$runs"); do
  read_once 2000 "$build/bench/fetch_page" INBOX
  page+=("$took")
  read_once 2000 "$build/bench/page_all_at_once" INBOX
  all_at_once+=("$took")
  read_once 30 "$build/bench/top_senders"
  ranking+=("$took")
done

delay=0
move_once "$build/bench/move_sender" --fast-moves
fast_0=$took
move_once "$build/bench/move_sender"
default_0=$took
move_once "$build/bench/bulk_move"
bulk_0=$took
restore
read_once 2000 "$build/bench/fetch_page" INBOX
page_0=$took
read_once 2000 "$build/bench/page_all_at_once" INBOX
all_0=$took
read_once 30 "$build/bench/top_senders"
ranking_0=$took

med() { printf '%s\n' "$@" | median; }
fast_s=$(med "${fast[@]}") default_s=$(med "${default[@]}") bulk_s=$(med "${bulk[@]}")
page_s=$(med "${page[@]}") all_s=$(med "${all_at_once[@]}") ranking_s=$(med "${ranking[@]}")
ratio() { echo "$1 / $2" | bc -l; }

echo "round trip $((2 * one_way_ms)) ms, $total messages, median of $runs"
row() {
  printf '%-34s %-10.3f %-11.3f %-24s %-11.3f %-12.3f %-6.2f %s\n' "$1" "$2" "$3" "$4" "$5" "$6" \
    "$(ratio "$2" "$5")" "$7"
}
printf '%-34s %-10s %-11s %-24s %-11s %-12s %-6s %s\n' what postrake_s postrake_0ms baseline \
  baseline_s baseline_0ms ratio aim
row "move $sender_messages of one sender, fast" "$fast_s" "$fast_0" "bulk COPY/STORE/EXPUNGE" \
  "$bulk_s" "$bulk_0" "<= 1.00"
row "move $sender_messages of one sender, fast" "$fast_s" "$fast_0" "default move" "$default_s" \
  "$default_0" ""
row "move $sender_messages, default" "$default_s" "$default_0" "bulk COPY/STORE/EXPUNGE" \
  "$bulk_s" "$bulk_0" ""
row "page of 2000 headers" "$page_s" "$page_0" "all 20 fetches at once" "$all_s" "$all_0" \
  "<= 1.15"
printf '%-34s %-10.3f %-11.3f %-24s %-11s %-12s %-6s %s\n' "ranking, 5000 sampled + 30 exact" \
  "$ranking_s" "$ranking_0" "-" "-" "-" "-" "<= 0.600 s"
