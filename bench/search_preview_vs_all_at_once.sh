#!/usr/bin/env bash
# The search screen's preview beside a client that sends the same commands all at once, through
# the delay proxy (52 ms round trip) against a seeded Gmail-like Dovecot of 20,000 messages of
# which 5,000 match: the count, the total size and the newest 2,000 rows. The search is
# translated (the Dovecot offers no X-GM-RAW): from:news@shop.example, FROM "news@shop.example"
# for the baseline. Each time is the median of RUNS (default 3) after one unmeasured round;
# ratio is the preview's time over the baseline's; *_0ms are one run of each without the delay.
#   bench/search_preview_vs_all_at_once.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
one_way_ms=26
total=20000
matches=5000

cmake --build "$build" --target bench_dovecot search_preview preview_all_at_once delay_proxy \
  >/dev/null
# shellcheck source=bench/bench_lib.sh
. bench/bench_lib.sh

# Sets took to the seconds of one preview through the proxy; it must list 2,000 rows of
# $matches matches.
read_once() {
  local tool=$1 rows found
  shift
  read -r took rows found _ < <("$tool" localhost "$proxy_port" "$CA_FILE" "$IMAP_USER" \
    "$work/password" INBOX "$@" 2>/dev/null)
  [ "$rows" = 2000 ] && [ "$found" = "$matches" ] ||
    { echo "$tool listed $rows rows of $found matches" >&2; exit 1; }
}

start_dovecot "$matches" $((total - matches))
start_proxy "$one_way_ms"
preview=() baseline=()
read_once "$build/bench/search_preview" "from:news@shop.example"
read_once "$build/bench/preview_all_at_once" 'FROM "news@shop.example"'
for _ in $(seq "$runs"); do
  read_once "$build/bench/search_preview" "from:news@shop.example"
  preview+=("$took")
  read_once "$build/bench/preview_all_at_once" 'FROM "news@shop.example"'
  baseline+=("$took")
done
proxy_port=$PORT
read_once "$build/bench/search_preview" "from:news@shop.example"
preview_0=$took
read_once "$build/bench/preview_all_at_once" 'FROM "news@shop.example"'
baseline_0=$took

med() { printf '%s\n' "$@" | median; }
preview_s=$(med "${preview[@]}") baseline_s=$(med "${baseline[@]}")
echo "round trip $((2 * one_way_ms)) ms, $matches of $total messages match, median of $runs"
printf '%-12s %-12s %-12s %-12s %-6s %s\n' preview_s preview_0ms all_at_once_s all_at_once_0ms \
  ratio aim
printf '%-12.3f %-12.3f %-12.3f %-12.3f %-6.2f %s\n' "$preview_s" "$preview_0" "$baseline_s" \
  "$baseline_0" "$(echo "$preview_s / $baseline_s" | bc -l)" "<= 1.15"
