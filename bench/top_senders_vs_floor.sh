#!/usr/bin/env bash
# Times the sender ranking as the sender tab runs it, across a loopback proxy that adds about
# 50 ms of round trip, against a seeded Dovecot, and prints it beside its floor: the ranking's
# round trips times the round trip, plus the same run without the proxy. The round trips are
# EXAMINE, SEARCH ALL, then the sample's FETCH commands (one per 100 messages) four in flight at
# a time, one round trip for each four, then the EXAMINE and SEARCH pairs (one per ranked
# sender) also four in flight, one round trip for each four. Each time is the median of RUNS.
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
work=$(mktemp -d)
cleanup() {
  [ -n "${proxy_pid:-}" ] && kill "$proxy_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  [ -n "${dovecot_pid:-}" ] && wait "$dovecot_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Median of the runs against port; sets median and rows.
median_of() {
  local port=$1 seconds times=()
  for _ in $(seq "$runs"); do
    read -r seconds rows < <("$top_senders" localhost "$port" "$CA_FILE" "$IMAP_USER" \
      "$work/password" 2>/dev/null)
    times+=("$seconds")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR] = $1} END {print t[int((NR + 1) / 2)]}')
}

printf '%-9s %-6s %-12s %-12s %-12s %-8s\n' messages rows delayed_s direct_s floor_s ratio
for n in "${counts[@]}"; do
  # A quarter of the mail from one shop, the rest from about a thousand people.
  mkfifo "$work/in"
  "$build/bench/bench_dovecot" "$work" $((n / 4)) $((n - n / 4)) <"$work/in" >"$work/out" &
  dovecot_pid=$!
  exec 3>"$work/in"
  until grep -q ready "$work/out" 2>/dev/null; do sleep 0.2; done
  # shellcheck disable=SC1091
  . "$work/env"

  # One run first fills the server's caches, so the direct runs are not measured cold.
  "$top_senders" localhost "$PORT" "$CA_FILE" "$IMAP_USER" "$work/password" >/dev/null 2>&1
  median_of "$PORT"
  direct=$median direct_rows=$rows

  "$build/bench/delay_proxy" 0 "$PORT" "$one_way_ms" >"$work/proxy" &
  proxy_pid=$!
  until grep -q ready "$work/proxy" 2>/dev/null; do sleep 0.1; done
  proxy_port=$(awk '{print $2}' "$work/proxy")
  median_of "$proxy_port"
  delayed=$median
  [ "$direct_rows" = "$rows" ] || { echo "rows $rows vs $direct_rows" >&2; exit 1; }

  sampled=$((n < scan ? n : scan))
  round_trips=$((2 + ((sampled + 99) / 100 + 3) / 4 + (rows + 3) / 4))
  floor=$(echo "$round_trips * 2 * $one_way_ms / 1000 + $direct" | bc -l)
  printf '%-9s %-6s %-12.2f %-12.2f %-12.2f %-8.2f\n' "$n" "$rows" "$delayed" "$direct" "$floor" \
    "$(echo "$delayed / $floor" | bc -l)"

  kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=
  exec 3>&-
  wait "$dovecot_pid" || true
  dovecot_pid=
  rm -f "$work/in"
done
