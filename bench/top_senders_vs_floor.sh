#!/usr/bin/env bash
# Times the sender ranking as the sender tab runs it, across a loopback proxy that adds about
# 50 ms of round trip, against a seeded Dovecot, and prints it beside its floor: the ranking's
# round trips times the round trip, plus the same run without the proxy. The round trips are
# EXAMINE, SEARCH ALL, then the sample's FETCH commands (one per 100 messages) 32 in flight at
# a time, one round trip for each 32, then the EXAMINE and SEARCH pairs (one per ranked sender)
# also 32 in flight, then one EXAMINE and the FETCH of the From of every hit (one per 100 hits,
# counted from the exact counts), 32 in flight. Each time is the median of RUNS.
#   bench/top_senders_vs_floor.sh [BUILD_DIR] [MESSAGES...]   (default: build 7000 20000)
# TOP_SENDERS=path runs another build's top_senders (say, one from before a change) instead;
# RUNS=n sets the number of runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
counts=("$@")
[ $# -eq 0 ] && counts=(7000 20000)
one_way_ms=25
scan=5000
runs=${RUNS:-5}
top_senders=${TOP_SENDERS:-$build/bench/top_senders}

cmake --build "$build" --target bench_dovecot top_senders delay_proxy >/dev/null
# shellcheck source=bench/bench_lib.sh
. bench/bench_lib.sh

# Median of the runs against port; sets median, rows and hits.
median_of() {
  local port=$1 seconds times=()
  for _ in $(seq "$runs"); do
    read -r seconds rows hits < <("$top_senders" localhost "$port" "$CA_FILE" "$IMAP_USER" \
      "$work/password" 2>/dev/null)
    times+=("$seconds")
  done
  median=$(printf '%s\n' "${times[@]}" | median)
}

printf '%-9s %-6s %-12s %-12s %-12s %-8s\n' messages rows delayed_s direct_s floor_s ratio
for n in "${counts[@]}"; do
  # A quarter of the mail from one shop, the rest from about a thousand people.
  start_dovecot $((n / 4)) $((n - n / 4))

  # One run first fills the server's caches, so the direct runs are not measured cold.
  "$top_senders" localhost "$PORT" "$CA_FILE" "$IMAP_USER" "$work/password" >/dev/null 2>&1
  median_of "$PORT"
  direct=$median direct_rows=$rows

  start_proxy "$one_way_ms"
  median_of "$proxy_port"
  delayed=$median
  [ "$direct_rows" = "$rows" ] || { echo "rows $rows vs $direct_rows" >&2; exit 1; }

  sampled=$((n < scan ? n : scan))
  round_trips=$((2 + ((sampled + 99) / 100 + 31) / 32 + (rows + 31) / 32))
  [ "$hits" -gt 0 ] && round_trips=$((round_trips + 1 + ((hits + 99) / 100 + 31) / 32))
  floor=$(echo "$round_trips * 2 * $one_way_ms / 1000 + $direct" | bc -l)
  printf '%-9s %-6s %-12.2f %-12.2f %-12.2f %-8.2f\n' "$n" "$rows" "$delayed" "$direct" "$floor" \
    "$(echo "$delayed / $floor" | bc -l)"

  kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=
  stop_dovecot
done
